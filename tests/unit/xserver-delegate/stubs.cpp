// The server's main is never run by these tests.
extern "C" int QuartzRunServerMain(void) { return 0; }
