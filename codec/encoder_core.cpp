#include "encoder_core.h"

#include "abnormal_end.h"

namespace qib {

void finish_encode(const std::string&, PreparedSignal, QibMetadata) {
    abnormal_end("the encoder's analysis is not available yet");
}

}  // namespace qib
