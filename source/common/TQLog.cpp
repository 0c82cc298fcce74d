#include "TQLog.h"

#include "SystemLog.h"
#include "environment/Environment.h"

extern "C" int TQLogEnabled(void)
{
    return TQEnvIsSet("TQ_LOG") || TQEnvIsSet("TQ_DEBUGMSG") || TQEnvIsSet("DEBUG");
}

extern "C" void TQLogV(const char *format, va_list args)
{
    if (TQLogEnabled())
        TQSystemLogV(format, args);
}

extern "C" void TQLog(const char *format, ...)
{
    if (!TQLogEnabled())
        return;
    va_list args;
    va_start(args, format);
    TQSystemLogV(format, args);
    va_end(args);
}
