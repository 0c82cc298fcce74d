/* A small Windows program for the engine's tests.
 *   tqtest /install          make "TQ Test\TQ Test.lnk" in the common Start Menu (through Wine's
 *                            shell link object) pointing back at this program
 *   tqtest /setup [/name NAME] [/exit N]
 *                            an installer: copy this program to "C:\Program Files\NAME\NAME.exe"
 *                            and make its shortcut "NAME\NAME.lnk"; then exit with N
 *   tqtest /write FILE ARGS  write ARGS to FILE, one per line (UTF-8), and exit
 *   tqtest /exit N           exit with status N
 *   tqtest /window [READY]   keep a hidden window that agrees to end the session
 *   tqtest /refuse [READY]   keep a hidden window that refuses to end the session
 *   tqtest /sleep [READY]    sleep without any window
 * READY, when given, is a file made once the program is set up.
 */
#define COBJMACROS
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <objidl.h>
#include <stdio.h>
#include <stdlib.h>

static BOOL refuse;
static const WCHAR *ready_file;

static void ready(void)
{
    HANDLE f;
    if (!ready_file) return;
    f = CreateFileW(ready_file, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_QUERYENDSESSION) return refuse ? FALSE : TRUE;
    if (msg == WM_ENDSESSION && wp) ExitProcess(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static int run_window(void)
{
    WNDCLASSW wc = {0};
    MSG msg;
    wc.lpfnWndProc = wndproc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"tqtest";
    RegisterClassW(&wc);
    if (!CreateWindowW(L"tqtest", L"tqtest", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, NULL, NULL,
                       wc.hInstance, NULL))
        return 3;
    ready();
    while (GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

/* Makes "NAME\NAME.lnk" in the common Start Menu (through Wine's shell link object) pointing at
 * the program exe with the arguments args, started in the program's folder. */
static int make_shortcut(const WCHAR *name, const WCHAR *exe, const WCHAR *args,
                         const WCHAR *description)
{
    WCHAR dir[MAX_PATH], folder[MAX_PATH], link[MAX_PATH];
    IShellLinkW *sl;
    IPersistFile *pf;
    HRESULT hr;
    WCHAR *slash;

    lstrcpyW(dir, exe);
    slash = wcsrchr(dir, '\\');
    if (slash) *slash = 0;
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_COMMON_PROGRAMS | CSIDL_FLAG_CREATE, NULL, 0, folder)))
        return 4;
    lstrcatW(folder, L"\\");
    lstrcatW(folder, name);
    CreateDirectoryW(folder, NULL);
    lstrcpyW(link, folder);
    lstrcatW(link, L"\\");
    lstrcatW(link, name);
    lstrcatW(link, L".lnk");

    CoInitialize(NULL);
    hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                          (void **)&sl);
    if (FAILED(hr)) return 5;
    IShellLinkW_SetPath(sl, exe);
    IShellLinkW_SetArguments(sl, args);
    IShellLinkW_SetWorkingDirectory(sl, dir);
    IShellLinkW_SetDescription(sl, description);
    IShellLinkW_SetIconLocation(sl, exe, 0);
    hr = IShellLinkW_QueryInterface(sl, &IID_IPersistFile, (void **)&pf);
    if (FAILED(hr)) return 6;
    hr = IPersistFile_Save(pf, link, TRUE);
    IPersistFile_Release(pf);
    IShellLinkW_Release(sl);
    CoUninitialize();
    return FAILED(hr) ? 7 : 0;
}

static int install(void)
{
    WCHAR exe[MAX_PATH];
    GetModuleFileNameW(NULL, exe, MAX_PATH);
    return make_shortcut(L"TQ Test", exe, L"/write C:\\tqtest-args.txt", L"Tamarack test program");
}

/* An installer: copies this program to "C:\Program Files\NAME\NAME.exe" (NAME from /name,
 * "TQ Fixture" by default), makes its Start Menu shortcut "NAME\NAME.lnk", then exits with the
 * status of /exit (0 by default). */
static int setup(int argc, WCHAR **argv)
{
    const WCHAR *name = L"TQ Fixture";
    WCHAR self[MAX_PATH], exe[MAX_PATH];
    int status = 0, i, r;

    for (i = 2; i + 1 < argc; i += 2) {
        if (!lstrcmpiW(argv[i], L"/name")) name = argv[i + 1];
        else if (!lstrcmpiW(argv[i], L"/exit")) status = _wtoi(argv[i + 1]);
    }
    GetModuleFileNameW(NULL, self, MAX_PATH);
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILES, NULL, 0, exe))) return 2;
    lstrcatW(exe, L"\\");
    lstrcatW(exe, name);
    CreateDirectoryW(exe, NULL);
    lstrcatW(exe, L"\\");
    lstrcatW(exe, name);
    lstrcatW(exe, L".exe");
    if (!CopyFileW(self, exe, FALSE)) return 3;
    r = make_shortcut(name, exe, L"/exit 0", name);
    return r ? r : status;
}

static int write_args(int argc, WCHAR **argv)
{
    HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    int i;
    char buf[4096];
    if (f == INVALID_HANDLE_VALUE) return 8;
    for (i = 3; i < argc; i++) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf, sizeof(buf) - 2, NULL, NULL);
        if (n <= 0) continue;
        buf[n - 1] = '\n';
        WriteFile(f, buf, n, &written, NULL);
    }
    CloseHandle(f);
    return 0;
}

int wmain(int argc, WCHAR **argv)
{
    if (argc >= 3) ready_file = argv[2];
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/install")) return install();
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/setup")) return setup(argc, argv);
    if (argc >= 3 && !lstrcmpiW(argv[1], L"/write")) return write_args(argc, argv);
    if (argc >= 3 && !lstrcmpiW(argv[1], L"/exit")) return _wtoi(argv[2]);
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/window")) return run_window();
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/refuse")) { refuse = TRUE; return run_window(); }
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/sleep")) { ready(); Sleep(INFINITE); return 0; }
    return 2;
}
