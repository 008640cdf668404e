/* Reads a DLL's version resource as Windows does for the file's properties
 * (GetFileVersionInfo, VerQueryValue) and checks it against the expected
 * number and, for a DLL that exports getVersion (tickora.dll), against what
 * that returns: product and file version strings equal to the number, the
 * fixed file and product versions 0x<number>.0 (most significant half the
 * number itself), and the original file name the DLL's own.
 *
 *     version_info <version> <dll>... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int failures;

static void expect(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

static const char* string_value(void* info, const char* name) {
    char path[128];
    char* value = NULL;
    UINT size = 0;
    snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
    if (!VerQueryValueA(info, path, (void**)&value, &size)) return "";
    return value;
}

static void check(const char* path, const char* number) {
    const unsigned long version = strtoul(number, NULL, 10);
    printf("%s\n", path);
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path, &ignored);
    void* info = size ? malloc(size) : NULL;
    if (!info || !GetFileVersionInfoA(path, 0, size, info)) {
        expect(0, "a version resource");
        return;
    }
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT fixedSize = 0;
    expect(VerQueryValueA(info, "\\", (void**)&fixed, &fixedSize) && fixedSize >= sizeof *fixed,
           "fixed file information");
    if (fixed) {
        printf("  file version %08lX.%08lX product version %08lX.%08lX\n", fixed->dwFileVersionMS,
               fixed->dwFileVersionLS, fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        expect(fixed->dwFileVersionMS == version && fixed->dwFileVersionLS == 0, "file version");
        expect(fixed->dwProductVersionMS == version && fixed->dwProductVersionLS == 0, "product version");
        expect(fixed->dwFileType == VFT_DLL, "file type DLL");
    }
    const char* names[] = {"FileVersion", "ProductVersion", "ProductName", "OriginalFilename"};
    const char* file = path + strlen(path);
    while (file > path && file[-1] != '/' && file[-1] != '\\') --file;
    const char* wanted[] = {number, number, "tickora", file};
    for (int i = 0; i < 4; ++i) {
        const char* value = string_value(info, names[i]);
        printf("  %s %s\n", names[i], value);
        expect(strcmp(value, wanted[i]) == 0, names[i]);
    }
    free(info);

    HMODULE dll = LoadLibraryA(path);
    typedef int(__cdecl * getVersion_t)(void);
    expect(dll != NULL, "LoadLibrary");
    getVersion_t getVersion = dll ? (getVersion_t)(void (*)(void))GetProcAddress(dll, "getVersion") : NULL;
    if (strcmp(file, "tickora.dll") == 0)
        expect(getVersion && (unsigned long)getVersion() == version,
               "getVersion returns the resource's version");
    if (dll) FreeLibrary(dll);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: version_info <version> <dll>...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) check(argv[i], argv[1]);
    return failures ? 1 : 0;
}
