#include "encode_command.h"

#include "abnormal_end.h"

namespace qib {

void encode_command(const std::string&, QibMetadata) { abnormal_end("encode is not available yet"); }

}  // namespace qib
