/* A Windows program with a visible window, for the launcher tests.
 *   tqshow /install         make "TQ Show\TQ Show.lnk" in the common Start Menu, running
 *                           this program with "/show"
 *   tqshow /show [ARGS]     write C:\tqshow-env.txt (DISPLAY, TQ_WINDOW_TAG, TQ_SYSTRAY_SOCKET
 *                           and the arguments, one per line), then show the window "TQ Show"
 *                           until it is closed, the session ends, or C:\tqshow-exit appears
 *   tqshow /write FILE ARGS write ARGS to FILE, one per line, and exit
 */
#define COBJMACROS
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <objidl.h>
#include <stdio.h>

static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION: if (wp) ExitProcess(0); return 0;
    case WM_TIMER:
        if (GetFileAttributesW(L"C:\\tqshow-exit") != INVALID_FILE_ATTRIBUTES) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

static void write_line(FILE *f, const WCHAR *name)
{
    WCHAR value[1024];
    if (!GetEnvironmentVariableW(name, value, 1024)) value[0] = 0;
    fprintf(f, "%ls=%ls\n", name, value);
}

static int show(int argc, WCHAR **argv)
{
    WNDCLASSW wc = {0};
    MSG msg;
    HWND hwnd;
    int i;
    FILE *f = _wfopen(L"C:\\tqshow-env.txt", L"w");
    if (!f) return 8;
    write_line(f, L"DISPLAY");
    write_line(f, L"TQ_WINDOW_TAG");
    write_line(f, L"TQ_SYSTRAY_SOCKET");
    for (i = 2; i < argc; i++) fprintf(f, "ARG=%ls\n", argv[i]);
    fclose(f);
    wc.lpfnWndProc = wndproc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = L"tqshow";
    RegisterClassW(&wc);
    hwnd = CreateWindowW(L"tqshow", L"TQ Show", WS_OVERLAPPEDWINDOW, 200, 150, 320, 240, NULL, NULL,
                         wc.hInstance, NULL);
    if (!hwnd) return 3;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetTimer(hwnd, 1, 200, NULL);
    while (GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

static int install(void)
{
    WCHAR exe[MAX_PATH], folder[MAX_PATH], link[MAX_PATH];
    IShellLinkW *sl;
    IPersistFile *pf;
    HRESULT hr;
    GetModuleFileNameW(NULL, exe, MAX_PATH);
    if (FAILED(SHGetFolderPathW(NULL, CSIDL_COMMON_PROGRAMS | CSIDL_FLAG_CREATE, NULL, 0, folder)))
        return 4;
    lstrcatW(folder, L"\\TQ Show");
    CreateDirectoryW(folder, NULL);
    lstrcpyW(link, folder);
    lstrcatW(link, L"\\TQ Show.lnk");
    CoInitialize(NULL);
    hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void **)&sl);
    if (FAILED(hr)) return 5;
    IShellLinkW_SetPath(sl, exe);
    IShellLinkW_SetArguments(sl, L"/show");
    hr = IShellLinkW_QueryInterface(sl, &IID_IPersistFile, (void **)&pf);
    if (FAILED(hr)) return 6;
    hr = IPersistFile_Save(pf, link, TRUE);
    IPersistFile_Release(pf);
    IShellLinkW_Release(sl);
    CoUninitialize();
    return FAILED(hr) ? 7 : 0;
}

static int write_args(int argc, WCHAR **argv)
{
    FILE *f = _wfopen(argv[2], L"w");
    int i;
    if (!f) return 8;
    for (i = 3; i < argc; i++) fprintf(f, "%ls\n", argv[i]);
    fclose(f);
    return 0;
}

int wmain(int argc, WCHAR **argv)
{
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/install")) return install();
    if (argc >= 2 && !lstrcmpiW(argv[1], L"/show")) return show(argc, argv);
    if (argc >= 3 && !lstrcmpiW(argv[1], L"/write")) return write_args(argc, argv);
    return 2;
}
