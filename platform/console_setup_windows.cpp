/*
 * Sets the console's output code page to UTF-8 for the text it shows.
 */
#include "platform/console_setup.h"

#include <windows.h>

namespace qib {

void prepare_platform_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace qib
