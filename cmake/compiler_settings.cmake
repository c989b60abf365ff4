# The language, the default build type and our warnings.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Warnings apply to our own targets only.
add_library(qib_warnings INTERFACE)
target_compile_options(qib_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# scripts/build thread-safety: Clang checks the lock rules written into the
# code (platform/thread_annotations.h), lock order included, and any warning
# fails the build.
option(QIB_CHECK_THREAD_SAFETY "Check the lock annotations with Clang; warnings are errors" OFF)
if(QIB_CHECK_THREAD_SAFETY)
  target_compile_options(qib_warnings INTERFACE -Wthread-safety -Wthread-safety-beta -Werror)
endif()
