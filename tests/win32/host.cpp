// A Windows host of tickora.dll, 32-bit or 64-bit, run under Wine: loads one
// profile's DLL with LoadLibrary, checks its export table against the
// profile's list, binds every export by its exact name with GetProcAddress
// and calls it with the calling convention the name encodes (on x64, the one
// convention there is), checking what the callee does to the stack and to
// the registers it must preserve. Then it replays the golden cases recorded
// from the Linux library and compares results, output areas, console output
// and files byte for byte (time stamps masked). Every area a case hands
// over is exactly its recorded size (a packet area TICKORA_PACKET_CAPACITY
// bytes) with an inaccessible page right behind it.
//
// Console bytes: the DLL and this host share the C runtime's standard output.
// The host puts it in binary mode, so the library's "\n" arrives as written;
// a host that leaves standard output in text mode gets CR LF from the C
// runtime, as every Windows program does.
//
// The list names each export as "<convention> <export name> <32-bit name>":
// the golden cases and the checks below name exports by their 32-bit names.
//
// Usage: tickora_win32_host <tickora.dll> <exports.list> <golden directory>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "golden_format.h"
#include "tickora/tickora.h"

// call_thunk.S (32-bit) or call_thunk_x64.S.
extern "C" intptr_t tkh_call(const void* fn, const uintptr_t* args, int32_t count, void* object,
                             int32_t* popped, int32_t* savedOk);

#ifdef _WIN64
constexpr bool kX64 = true;
#else
constexpr bool kX64 = false;
#endif

namespace {

int gPassed = 0;
int gFailed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++gPassed;
    } else {
        ++gFailed;
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    }
}

// Unix paths from the build reach the DLL through Wine's drive Z:.
std::string windowsPath(const std::string& p) { return p.size() && p[0] == '/' ? "Z:" + p : p; }

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- The export table --------------------------------------------------------

struct Export {
    std::string convention;  // stdcall cdecl cpp thiscall data
    std::string name;        // in this DLL's export table
    void* address = nullptr;
    bool called = false;
};

// By 32-bit name.
std::map<std::string, Export> readList(const std::string& path) {
    std::map<std::string, Export> list;
    std::istringstream in(readFile(path));
    std::string convention, name, key;
    while (in >> convention >> name >> key) list[key] = Export{convention, name};
    return list;
}

// An argument the export declares as a 32-bit or 16-bit integer. x64 passes
// it in a 64-bit slot whose upper bits the callee must ignore: they are set
// here, so a callee that reads the whole slot gets a wrong value.
uintptr_t intArg(int32_t v) {
    const auto low = static_cast<uintptr_t>(static_cast<uint32_t>(v));
    if constexpr (kX64) return low | static_cast<uintptr_t>(0xA5A5A5A5ull << 32);
    return low;
}

uintptr_t pointerArg(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The names in the loaded DLL's export directory.
std::set<std::string> exportedNames(HMODULE module) {
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (!dir.VirtualAddress) return names;
    auto exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto nameRvas = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
    for (DWORD i = 0; i < exp->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    return names;
}

// ---- Calls -----------------------------------------------------------------

// A caller's area of exactly its recorded size, right in front of an
// inaccessible page: a call that reads or writes past the area faults at
// once instead of passing unseen.
class FencedArea {
public:
    explicit FencedArea(const std::string& bytes) : size_(bytes.size()) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        const size_t body = (size_ + page - 1) / page * page;
        base_ = static_cast<char*>(
            VirtualAlloc(nullptr, body + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (!base_ || !VirtualProtect(base_ + body, page, PAGE_NOACCESS, &old)) std::abort();
        data_ = base_ + body - size_;
        std::memcpy(data_, bytes.data(), size_);
    }
    ~FencedArea() { VirtualFree(base_, 0, MEM_RELEASE); }
    FencedArea(const FencedArea&) = delete;
    FencedArea& operator=(const FencedArea&) = delete;
    char* data() const { return data_; }
    std::string bytes() const { return std::string(data_, size_); }

private:
    size_t size_;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

// The bytes the callee must remove: the argument size for stdcall (which the
// 32-bit name states after "@") and thiscall, none for cdecl; on x64 the
// caller always removes them.
int32_t expectedPop(const Export& e, size_t argCount) {
    if (kX64) return 0;
    if (e.convention == "stdcall") {
        const size_t at = e.name.rfind('@');
        return at == std::string::npos ? -1 : std::atoi(e.name.c_str() + at + 1);
    }
    if (e.convention == "thiscall") return static_cast<int32_t>(4 * argCount);
    return 0;
}

// Calls an export; `object`: the object of a member function (ECX on
// 32-bit, the first argument on x64). Returns the whole return register: a
// caller that expects a 32-bit integer keeps its low half.
intptr_t call(Export& e, std::vector<uintptr_t> args, void* object = nullptr) {
    int32_t popped = -1, savedOk = 0;
    if (kX64 && object) {
        args.insert(args.begin(), pointerArg(object));
        object = nullptr;
    }
    const intptr_t result = tkh_call(e.address, args.data(), static_cast<int32_t>(args.size()),
                                     object, &popped, &savedOk);
    e.called = true;
    const int32_t want = expectedPop(e, args.size());
    check(popped == want && static_cast<int32_t>(sizeof(uintptr_t) * args.size()) >= want,
          e.name + ": the callee removed " + std::to_string(popped) + " bytes of arguments, " +
              std::to_string(want) + " expected (stack pointer not preserved)");
    check(savedOk == 1, e.name + (kX64 ? ": RBX, RSI, RDI, R12-R15 or XMM6-XMM15 not preserved"
                                       : ": EBX, ESI or EDI not preserved"));
    return result;
}

int32_t callInt(Export& e, const std::vector<uintptr_t>& args) {
    return static_cast<int32_t>(call(e, args));
}

// Standard output of the process (file descriptor 1) goes to a file while
// the object lives.
class ConsoleCapture {
public:
    explicit ConsoleCapture(const std::string& path) : path_(path) {
        std::fflush(stdout);
        saved_ = _dup(1);
        int fd = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
        _dup2(fd, 1);
        _close(fd);
    }
    std::string take() {
        std::fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        std::string s = readFile(path_);
        std::remove(path_.c_str());
        return s;
    }

private:
    std::string path_;
    int saved_;
};

// ---- The frame exports, checked for their values ---------------------------

void frameChecks(std::map<std::string, Export>& list) {
    const struct {
        const char* name;
        std::vector<uintptr_t> args;
        int32_t result;
    } calls[] = {
        {"getVersion", {}, TICKORA_VERSION},
        {"_AddTwoNos@4", {intArg(7)}, 7},
        {"?fntickora@@YAHXZ", {}, 42},
        {"setPrintDebug", {intArg(-1)}, -1},
        {"setPrintDebug", {intArg(65537)}, 1},
        {"setPrintDebug", {intArg(65536)}, 0},
        {"setPrintDebug", {intArg(1)}, 1},
    };
    for (const auto& c : calls) {
        auto e = list.find(c.name);
        if (e == list.end() || !e->second.address) continue;
        const int32_t r = callInt(e->second, c.args);
        check(r == c.result, e->second.name + " returned " + std::to_string(r));
    }

    // As a C host declares them: pointers of the exports' own conventions.
    if (void* p = list["_AddTwoNos@4"].address) {
        auto addTwoNos = reinterpret_cast<int32_t(__stdcall*)(int32_t)>(p);
        check(addTwoNos(-9) == -9, "_AddTwoNos@4 through a __stdcall pointer");
    }
    if (void* p = list["getVersion"].address) {
        auto getVersion = reinterpret_cast<int32_t(__cdecl*)()>(p);
        check(getVersion() == TICKORA_VERSION, "getVersion through a __cdecl pointer");
    }

    if (Export& e = list["?ntickora@@3HA"]; e.address) {
        e.called = true;
        check(*static_cast<int32_t*>(e.address) == 0, e.name + " is 0 at load");
    }
    // The members of Ctickora, called as members (the object in ECX, or
    // first on x64); each returns the object's address.
    unsigned char a[4] = {0xCD, 0xCD, 0xCD, 0xCD}, b[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    const auto object = reinterpret_cast<intptr_t>(a);
    if (Export& ctor = list["??0Ctickora@@QAE@XZ"]; ctor.address)
        check(call(ctor, {}, a) == object, ctor.name + " returns the object");
    if (Export& assign = list["??4Ctickora@@QAEAAV0@ABV0@@Z"]; assign.address)
        check(call(assign, {pointerArg(b)}, a) == object, assign.name + " returns the object");
    check(a[0] == 0xCD && a[3] == 0xCD && b[0] == 0xAB && b[3] == 0xAB,
          "the Ctickora members leave the object's bytes alone");
}

// ---- The receivers in test mode ----------------------------------------------

// recvData2 hands out the test packet itself: one address every call, the
// bytes recvData copies. Every RecvDataAndProcessMBP call adds one line to
// tickora.log, which the DLL made in the current directory when it was
// loaded; 788 is the line number in profile minimal.
void receiverChecks(std::map<std::string, Export>& list, const std::string& profile) {
    Export& r2 = list["recvData2"];
    Export& r = list["recvData"];
    Export& both = list["RecvDataAndProcessMBP"];
    if (!r2.address || !r.address || !both.address) return;
    const uintptr_t g = pointerArg("239.1.2.3");
    ConsoleCapture quiet("receivers.console");
    const intptr_t first = call(r2, {intArg(0xF4A1), g, intArg(1)});
    const intptr_t second = call(r2, {intArg(0xF4A1), g, intArg(1)});
    std::vector<char> copy(TICKORA_RECEIVE_BUFFER_BYTES);
    call(r, {intArg(0xF4A1), g, pointerArg(copy.data()), intArg(1)});
    const std::string before = readFile("tickora.log");
    std::vector<unsigned char> table(TICKORA_TKTABLE_CAPACITY);
    const std::vector<uintptr_t> args = {intArg(0xF4A1), g,         intArg(7208), pointerArg(table.data()),
                                         intArg(1),      intArg(0), intArg(0)};
    const int32_t size = callInt(both, args);
    callInt(both, args);
    const std::string after = readFile("tickora.log");
    quiet.take();

    check(first != 0 && first == second, "recvData2 returns one address in test mode");
    check(first != 0 && std::memcmp(reinterpret_cast<const void*>(first), copy.data(),
                                    TICKORA_TEST_PACKET_BYTES) == 0,
          "recvData2's packet is the one recvData copies");
    check(size == 476, "RecvDataAndProcessMBP decodes the test packet's 476-byte block");
    const std::string line = std::string(".\\tickora [") + (profile == "minimal" ? "788" : "789") +
                             "] : Trivial logger in main().\r\n";
    check(after == before + line + line, "tickora.log gains one line per call: " + after);
}

// ---- Golden cases --------------------------------------------------------------

struct Reader {
    const std::string& s;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32() {
        uint32_t v = 0;
        if (pos + 4 > s.size()) { ok = false; return 0; }
        std::memcpy(&v, s.data() + pos, 4);
        pos += 4;
        return v;
    }
    std::string raw(size_t n) {
        if (pos + n > s.size()) { ok = false; return {}; }
        std::string r = s.substr(pos, n);
        pos += n;
        return r;
    }
    std::string str() { return raw(u32()); }
};

std::vector<std::string> listDirectory(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\" + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// The first differing byte of two byte strings, for the failure message.
std::string firstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) +
           ", first difference at byte " + std::to_string(i);
}

void goldenCase(const std::string& path, std::map<std::string, Export>& list, Export& setDebug,
                const std::string& workDir, int& cases) {
    const std::string data = readFile(path);
    Reader r{data};
    if (r.raw(4) != std::string(golden_format::kMagic, 4)) {
        check(false, path + ": not a golden case");
        return;
    }
    const std::string name = r.str();
    const std::string exportName = r.str();
    const int32_t debug = static_cast<int32_t>(r.u32());
    std::vector<std::pair<uint32_t, int32_t>> args(r.u32());
    for (auto& a : args) {
        a.first = r.u32();
        a.second = static_cast<int32_t>(r.u32());
    }
    std::vector<std::string> initialAreas(r.u32()), expectedAreas(initialAreas.size());
    for (size_t i = 0; i < initialAreas.size(); ++i) {
        const uint32_t size = r.u32();
        const char fill = r.raw(1)[0];
        const std::string before = r.str();
        const std::string after = r.str();
        if (before.size() > size || after.size() > size) {
            r.ok = false;
            break;
        }
        initialAreas[i] = before + std::string(size - before.size(), fill);
        expectedAreas[i] = after + std::string(size - after.size(), fill);
    }
    const int32_t expectedResult = static_cast<int32_t>(r.u32());
    const std::string expectedConsole = r.str();
    std::vector<std::pair<std::string, std::string>> expectedFiles(r.u32());
    for (auto& f : expectedFiles) {
        f.first = r.str();
        f.second = r.str();
    }
    if (!r.ok) {
        check(false, path + ": truncated");
        return;
    }
    auto e = list.find(exportName);
    if (e == list.end() || !e->second.address) {
        check(false, name + ": the DLL does not export " + exportName);
        return;
    }

    std::vector<std::unique_ptr<FencedArea>> fenced;
    for (const std::string& a : initialAreas) fenced.push_back(std::make_unique<FencedArea>(a));
    std::vector<uintptr_t> argv;
    for (const auto& a : args)
        argv.push_back(a.first == golden_format::kArea && static_cast<size_t>(a.second) < fenced.size()
                           ? pointerArg(fenced[a.second]->data())
                           : intArg(a.second));
    call(setDebug, {intArg(debug)});
    char cwd[MAX_PATH];
    _getcwd(cwd, sizeof cwd);
    _chdir(workDir.c_str());
    ConsoleCapture capture(workDir + ".console");
    const int32_t result = callInt(e->second, argv);
    const std::string console = capture.take();
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& f : listDirectory(".", "*")) {
        files.push_back({f, readFile(f)});
        std::remove(f.c_str());
    }
    _chdir(cwd);
    call(setDebug, {intArg(1)});
    ++cases;

    check(result == expectedResult, name + ": result " + std::to_string(result) + ", Linux " +
                                        std::to_string(expectedResult));
    for (size_t i = 0; i < fenced.size(); ++i) {
        const std::string area = fenced[i]->bytes();
        check(golden_format::maskStamps(area) == golden_format::maskStamps(expectedAreas[i]),
              name + ": area " + std::to_string(i) + " differs, " +
                  firstDifference(area, expectedAreas[i]));
    }
    check(golden_format::maskStamps(console) == golden_format::maskStamps(expectedConsole),
          name + ": console output differs, " + firstDifference(console, expectedConsole));
    check(files.size() == expectedFiles.size(), name + ": " + std::to_string(files.size()) +
                                                    " files, Linux " +
                                                    std::to_string(expectedFiles.size()));
    for (size_t i = 0; i < files.size() && i < expectedFiles.size(); ++i) {
        check(golden_format::maskStamps(files[i].first) == golden_format::maskStamps(expectedFiles[i].first),
              name + ": file " + files[i].first + ", Linux " + expectedFiles[i].first);
        check(golden_format::maskStamps(files[i].second) == golden_format::maskStamps(expectedFiles[i].second),
              name + ": file " + files[i].first + " differs, " +
                  firstDifference(files[i].second, expectedFiles[i].second));
    }
}

// The golden cases of one directory, replayed on a thread of their own.
struct Replay {
    std::string goldenDir;
    std::map<std::string, Export>* list;
    int* cases;
};

DWORD WINAPI replayCases(LPVOID arg) {
    auto& r = *static_cast<Replay*>(arg);
    const std::string workDir = r.goldenDir + "\\..\\work-" + std::to_string(GetCurrentProcessId());
    _mkdir(workDir.c_str());
    for (const std::string& f : listDirectory(r.goldenDir, "*.case"))
        goldenCase(r.goldenDir + "\\" + f, *r.list, (*r.list)["setPrintDebug"], workDir, *r.cases);
    _rmdir(workDir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tickora_win32_host <tickora.dll> <exports.list> <golden dir>\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string dllPath = windowsPath(argv[1]);
    const std::string goldenDir = windowsPath(argv[3]);
    auto list = readList(windowsPath(argv[2]));
    check(!list.empty(), "export list " + std::string(argv[2]));

    HMODULE dll = LoadLibraryA(dllPath.c_str());
    if (!dll) {
        std::fprintf(stderr, "FAILED: LoadLibrary %s: error %lu\n", dllPath.c_str(), GetLastError());
        return 1;
    }

    std::set<std::string> want;
    for (const auto& e : list) want.insert(e.second.name);
    const std::set<std::string> have = exportedNames(dll);
    for (const std::string& n : have) check(want.count(n) == 1, "exported, not in the table: " + n);
    for (const std::string& n : want) check(have.count(n) == 1, "in the table, not exported: " + n);

    for (auto& e : list) {
        e.second.address = reinterpret_cast<void*>(GetProcAddress(dll, e.second.name.c_str()));
        check(e.second.address != nullptr, "GetProcAddress " + e.second.name);
    }

    frameChecks(list);
    std::string profile = argv[3];
    profile = profile.substr(profile.find_last_of("/\\") + 1);
    receiverChecks(list, profile);

    // The golden cases run on a thread whose stack is a quarter of the 1 MB
    // a Windows thread gets by default: every export's working storage fits.
    int cases = 0;
    if (list["setPrintDebug"].address) {
        Replay replay{goldenDir, &list, &cases};
        HANDLE thread =
            CreateThread(nullptr, 256 * 1024, replayCases, &replay, STACK_SIZE_PARAM_IS_A_RESERVATION,
                         nullptr);
        check(thread != nullptr, "a thread with a 256 KB stack");
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }

    for (const auto& e : list)
        check(e.second.called, e.second.name + ": no check or golden case calls it");

    FreeLibrary(dll);
    std::printf("%s: %d golden cases; %d passed, %d failed\n", argv[1], cases, gPassed, gFailed);
    return gFailed == 0 ? 0 : 1;
}
