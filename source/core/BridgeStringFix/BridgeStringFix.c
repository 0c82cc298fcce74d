/* The bridge's string-fix plug-in. The engine runs on Python 3, whose strings are Unicode
 * throughout, so there is nothing left to fix; the plug-in only marks that the bridge loaded
 * it. */
const char TQBridgeStringFixVersion[] = "1";
