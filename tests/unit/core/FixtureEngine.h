// The stand-in engine (fixture_engine.py) for tests of the application core and the main
// window: bottles in memory, steered through its `Control` class.
#pragma once

#include <QTemporaryDir>

namespace tqtest {

// Starts the engine with the stand-in script in a product root made inside `dir` (which must
// outlive the tests); false when it did not start.
bool startFixtureEngine(const QTemporaryDir &dir);

// main() of such tests: gtest, an offscreen QApplication, the engine, then every test.
int runTestsWithFixtureEngine(int argc, char **argv);

} // namespace tqtest
