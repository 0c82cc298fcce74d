/* A small Windows program for the document tests: writes "C:\hello-marker.txt" holding its
 * arguments, one per line, and exits. */
#include <windows.h>
#include <stdio.h>

int wmain(int argc, WCHAR **argv)
{
    FILE *f = _wfopen(L"C:\\hello-marker.txt", L"w");
    int i;
    if (!f)
        return 1;
    fputs("hello\n", f);
    for (i = 1; i < argc; i++)
        fprintf(f, "%ls\n", argv[i]);
    fclose(f);
    return 0;
}
