/*
 * Raises AbnormalEnd carrying the diagnostic, so control never returns to the caller.
 */
#include "codec/abnormal_end.h"

namespace qib {

void abnormal_end(const std::string& diagnostic) { throw AbnormalEnd(diagnostic); }

}  // namespace qib
