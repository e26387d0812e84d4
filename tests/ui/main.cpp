// The Qt tests run on the offscreen platform with one application object for the whole run.

#include "app/SignalWatcher.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The tests choose the language through the locale; a desktop's list of languages would
    // come first.
    ::unsetenv("LANGUAGE");
    // As in the program: before Qt starts threads, so that only the delegate's watcher sees them.
    quarn::SignalWatcher::block({SIGTERM, SIGINT, SIGHUP});
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
