#include <gtest/gtest.h>

#include "support/scratch_dir.h"

#include <QApplication>

#include <cstdlib>

#include <memory>

namespace {

// One QApplication for the whole test program, as Qt expects; the widgets under
// test run on the offscreen platform.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The window journals its write-backs in the user's state folder: keep each test
        // program's journals to itself, away from the user's and from other test programs'.
        setenv("XDG_STATE_HOME", m_state.Path().c_str(), 1);
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[12] = "zunova_test";
    char* m_argv[2] = {m_name, nullptr};
    zunova::testing::ScratchDir m_state;
    std::unique_ptr<QApplication> m_app;
};

const ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
