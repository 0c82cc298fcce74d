/* Writes the time of its first instruction (100 ns units since 1601, as Windows counts) and ends. */
#include <stdio.h>
#include <windows.h>

int main(void)
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    printf("%llu\n", ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime);
    return 0;
}
