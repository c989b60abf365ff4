// Modules opened at run time from the program's folder, as `encode` opens
// its tag reader: a test module built beside the test program.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/shared_library.h"

namespace qib {
namespace {

TEST(SharedLibrary, AModuleBesideTheProgramOpensAndItsFunctionsAnswer) {
    const Result<void*> module = open_shared_library_beside_program(QIB_PROBE_MODULE_FILE_NAME);
    ASSERT_TRUE(module) << module.error().detail;
    int (*answer)(int) = nullptr;
    ASSERT_TRUE(bind_symbol(*module, answer, "qib_probe_answer"));
    EXPECT_EQ(answer(21), 42);
    EXPECT_EQ(shared_library_symbol(*module, "qib_no_such_function"), nullptr);
    // Opened again, it is the same module.
    const Result<void*> again = open_shared_library_beside_program(QIB_PROBE_MODULE_FILE_NAME);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *module);
}

TEST(SharedLibrary, AMissingModuleSaysWhy) {
    const std::pair<const char*, Result<void*>> opens[] = {
        {"qib_no_such_module", open_shared_library_beside_program("qib_no_such_module")},
        {"qib_no_such_library", open_shared_library("qib_no_such_library")},
    };
    for (const auto& [name, opened] : opens) {
        ASSERT_FALSE(opened) << name;
        EXPECT_EQ(opened.error().kind, ErrorKind::library_missing) << name;
        EXPECT_NE(opened.error().detail.find(name), std::string::npos) << opened.error().detail;
    }
}

}  // namespace
}  // namespace qib
