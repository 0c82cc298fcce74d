/*
 * The device-layer entry points the core's objects refer to; these tests run no server, so
 * none of them is ever called.
 */
#include <dix-config.h>

#include <stdarg.h>

#include "os.h"
#include "misc.h"

Bool nolock = FALSE;

void LockServer(void) {}
void UnlockServer(void) {}
void OsVendorInit(void) {}
void OsVendorFatalError(const char *f, va_list args) {}
void ddxGiveUp(enum ExitCode error) {}
int ddxProcessArgument(int argc, char *argv[], int i) { return 0; }
void ddxUseMsg(void) {}
void ProcessInputEvents(void) {}
void DDXRingBell(int volume, int pitch, int duration) {}
