#include "decode_command.h"

#include "abnormal_end.h"

namespace qib {

void decode_or_play_command(const std::string&, DecodeMode, const std::optional<std::string>&) {
    abnormal_end("decode and play are not available yet");
}

}  // namespace qib
