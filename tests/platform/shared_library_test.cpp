// Modules opened at run time from the program's folder, as `encode` opens
// its tag reader: a test module built beside the test program.
#include <gtest/gtest.h>

#include "platform/shared_library.h"

namespace qib {
namespace {

TEST(SharedLibrary, AModuleBesideTheProgramOpensAndItsFunctionsAnswer) {
    void* module = open_shared_library_beside_program(QIB_PROBE_MODULE_FILE_NAME);
    ASSERT_NE(module, nullptr) << shared_library_error();
    int (*answer)(int) = nullptr;
    ASSERT_TRUE(bind_symbol(module, answer, "qib_probe_answer"));
    EXPECT_EQ(answer(21), 42);
    EXPECT_EQ(shared_library_symbol(module, "qib_no_such_function"), nullptr);
    // Opened again, it is the same module.
    EXPECT_EQ(open_shared_library_beside_program(QIB_PROBE_MODULE_FILE_NAME), module);
}

TEST(SharedLibrary, AMissingModuleSaysWhy) {
    EXPECT_EQ(open_shared_library_beside_program("qib_no_such_module"), nullptr);
    EXPECT_NE(shared_library_error().find("qib_no_such_module"), std::string::npos);
    EXPECT_EQ(open_shared_library("qib_no_such_library"), nullptr);
    EXPECT_NE(shared_library_error().find("qib_no_such_library"), std::string::npos);
}

}  // namespace
}  // namespace qib
