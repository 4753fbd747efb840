#include "app/CrashHandler.h"

#include "app/Log.h"
#include "platform/ThreadSetup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Everything below the installation runs inside a signal handler of a process that may be damaged: no
// allocation, no lock, no stdio; only system calls on descriptors and plain static memory.
namespace ks::CrashHandler
{
namespace
{
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP };
constexpr std::uint64_t stackReserve = 64 * 1024;

std::atomic<bool> installed { false };
std::atomic<int> handling { 0 };
long mainThreadId = 0;
char dumpPath[1024] {};

// /proc/self/maps, read at crash time.
char mapsText[1 << 19];
std::size_t mapsLength = 0;
struct Mapping
{
    std::uint64_t start, end, offset;
    const char* path; // into mapsText; empty for anonymous memory
};
constexpr int maxMappings = 8192;
Mapping mappings[maxMappings];
int mappingCount = 0;
char mapsCopy[sizeof (mapsText)]; // the raw text for the dump; mapsText is split into lines in place

long currentThreadId() { return ::syscall (SYS_gettid); }

std::uint64_t parseHex (const char*& p)
{
    std::uint64_t v = 0;
    for (;; ++p)
    {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + (std::uint64_t) (c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (std::uint64_t) (c - 'a' + 10);
        else return v;
    }
}

void readMappings()
{
    mapsLength = 0;
    mappingCount = 0;
    const int fd = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (;;)
    {
        const auto got = ::read (fd, mapsText + mapsLength, sizeof (mapsText) - 1 - mapsLength);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        mapsLength += (std::size_t) got;
        if (mapsLength >= sizeof (mapsText) - 1)
            break;
    }
    ::close (fd);
    std::memcpy (mapsCopy, mapsText, mapsLength);
    mapsText[mapsLength] = 0;

    // "start-end perms offset dev inode path"
    char* line = mapsText;
    while (*line != 0 && mappingCount < maxMappings)
    {
        char* next = std::strchr (line, '\n');
        if (next != nullptr)
            *next = 0;

        const char* p = line;
        Mapping m {};
        m.start = parseHex (p);
        if (*p == '-')
            ++p;
        m.end = parseHex (p);
        int field = 0;
        while (*p != 0 && field < 4) // perms, offset, dev, inode
        {
            while (*p == ' ') ++p;
            if (field == 1)
                m.offset = parseHex (p);
            while (*p != 0 && *p != ' ') ++p;
            ++field;
        }
        while (*p == ' ') ++p;
        m.path = p;
        mappings[mappingCount++] = m;

        if (next == nullptr)
            break;
        line = next + 1;
    }
}

const Mapping* mappingOf (std::uint64_t address)
{
    for (int i = 0; i < mappingCount; ++i)
        if (mappings[i].start <= address && address < mappings[i].end)
            return &mappings[i];
    return nullptr;
}

// The module (a mapped file) holding an address: its path and load base (its mapping at file offset 0).
bool moduleOf (std::uint64_t address, const char*& path, std::uint64_t& base)
{
    const auto* m = mappingOf (address);
    if (m == nullptr || m->path[0] != '/')
        return false;
    path = m->path;
    base = m->start - m->offset;
    for (int i = 0; i < mappingCount; ++i)
        if (mappings[i].offset == 0 && std::strcmp (mappings[i].path, path) == 0 && mappings[i].start <= address)
            base = mappings[i].start;
    return true;
}

bool isSystemLibrary (const char* path)
{
    for (const char* folder : { "/usr/lib/", "/lib/", "/usr/lib64/", "/lib64/" })
        if (std::strncmp (path, folder, std::strlen (folder)) == 0)
            return true;
    return false;
}

void text (const char* t) { Log::appendRawText (t); }
void hex (std::uint64_t v) { Log::appendRawHex (v); }

// Return addresses of the crashed thread: the faulting instruction, then the frames the unwinder finds
// behind the signal frame.
int crashedStack (const ucontext_t* uc, std::uint64_t* out, int capacity)
{
    void* frames[64];
    const int n = ::backtrace (frames, 64);
    const auto pc = uc != nullptr ? (std::uint64_t) uc->uc_mcontext.gregs[REG_RIP] : 0;

    int count = 0;
    if (pc != 0)
        out[count++] = pc;
    int from = 0;
    for (int i = 0; i < n; ++i)
        if ((std::uint64_t) frames[i] == pc)
            from = i + 1;
    for (int i = from; i < n && count < capacity; ++i)
        out[count++] = (std::uint64_t) frames[i];
    return count;
}

void writeCallStack()
{
    void* frames[64];
    const int n = ::backtrace (frames, 64);
    for (int i = 0; i < n; ++i)
    {
        const auto address = (std::uint64_t) frames[i];
        text ("  ");
        Log::appendRawInt (i);
        text ("  ");
        const char* path = nullptr;
        std::uint64_t base = 0;
        if (moduleOf (address, path, base))
        {
            text (fileNamePart (path));
            text ("  ");
            hex (address);
            text ("  +");
            hex (address - base);
        }
        else
            hex (address);
        text ("\n");
    }
}

// ---- The minidump: the layout a debugger such as LLDB reads, written with plain write calls.

struct DumpFile
{
    int fd = -1;
    std::uint32_t position = 0;
    bool ok = true;

    void bytes (const void* data, std::size_t size)
    {
        const char* p = static_cast<const char*> (data);
        while (size > 0 && ok)
        {
            const auto done = ::write (fd, p, size);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) { ok = false; return; }
            p += done;
            size -= (std::size_t) done;
            position += (std::uint32_t) done;
        }
    }
    void u16 (std::uint16_t v) { bytes (&v, 2); }
    void u32 (std::uint32_t v) { bytes (&v, 4); }
    void u64 (std::uint64_t v) { bytes (&v, 8); }
    void zeros (std::size_t n)
    {
        static const char none[256] {};
        while (n > 0) { const auto k = n < sizeof (none) ? n : sizeof (none); bytes (none, k); n -= k; }
    }

    // Memory of this process that may be unreadable: a failed write is filled with zeros, never a fault.
    void memory (std::uint64_t start, std::uint32_t size)
    {
        while (size > 0 && ok)
        {
            const auto chunk = size < 4096u ? size : 4096u;
            const auto done = ::write (fd, reinterpret_cast<const void*> (start), chunk);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                zeros (chunk);
            else
            {
                position += (std::uint32_t) done;
                if ((std::uint32_t) done < chunk)
                    zeros (chunk - (std::uint32_t) done);
            }
            start += chunk;
            size -= chunk;
        }
    }
};

constexpr std::uint32_t contextSize = 1232;
constexpr std::uint32_t moduleRecordSize = 108;
constexpr int maxDumpModules = 512;

// UTF-16 length of a UTF-8 path (ASCII and two- and three-byte forms; four-byte ones as two units).
std::uint32_t utf16Units (const char* s)
{
    std::uint32_t units = 0;
    for (auto p = reinterpret_cast<const unsigned char*> (s); *p != 0; ++p)
        if ((*p & 0xc0) != 0x80)
            units += (*p >= 0xf0) ? 2 : 1;
    return units;
}

void writeString (DumpFile& out, const char* s)
{
    out.u32 (utf16Units (s) * 2);
    auto p = reinterpret_cast<const unsigned char*> (s);
    while (*p != 0)
    {
        std::uint32_t c = *p++;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (extra > 0)
            c &= (0x3fu >> extra);
        for (; extra > 0 && (*p & 0xc0) == 0x80; --extra)
            c = (c << 6) | (*p++ & 0x3fu);
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out.u16 ((std::uint16_t) (0xd800 + (c >> 10)));
            out.u16 ((std::uint16_t) (0xdc00 + (c & 0x3ff)));
        }
        else
            out.u16 ((std::uint16_t) c);
    }
    out.u16 (0);
}

std::uint32_t stringSize (const char* s) { return 4 + utf16Units (s) * 2 + 2; }

void writeContext (DumpFile& out, const ucontext_t* uc)
{
    const auto* g = uc->uc_mcontext.gregs;
    out.zeros (48);                 // P1Home .. P6Home
    out.u32 (0x00100007);           // AMD64: control, integer and segment registers
    out.u32 (0);                    // MxCsr
    const auto csgsfs = (std::uint64_t) g[REG_CSGSFS];
    out.u16 ((std::uint16_t) (csgsfs & 0xffff));         // Cs
    out.zeros (6);                                        // Ds, Es, Fs
    out.u16 ((std::uint16_t) ((csgsfs >> 16) & 0xffff)); // Gs
    out.u16 ((std::uint16_t) ((csgsfs >> 48) & 0xffff)); // Ss
    out.u32 ((std::uint32_t) g[REG_EFL]);
    out.zeros (48);                 // debug registers
    for (const int r : { REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8, REG_R9,
                         REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP })
        out.u64 ((std::uint64_t) g[r]);
    out.zeros (contextSize - 256); // floating point and vector state
}

void writeMiniDump (int signal, const siginfo_t* info, const ucontext_t* uc)
{
    if (dumpPath[0] == 0)
        return;

    DumpFile out;
    out.fd = ::open (dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out.fd < 0)
    {
        text ("Crash dump: could not create the file\n");
        return;
    }

    // The modules: every mapped file at offset 0, with the end of its last mapping.
    static std::uint64_t moduleBase[maxDumpModules], moduleEnd[maxDumpModules];
    static const char* modulePath[maxDumpModules];
    int modules = 0;
    for (int i = 0; i < mappingCount && modules < maxDumpModules; ++i)
    {
        const auto& m = mappings[i];
        if (m.offset != 0 || m.path[0] != '/')
            continue;
        std::uint64_t end = m.end;
        for (int j = i + 1; j < mappingCount; ++j)
            if (std::strcmp (mappings[j].path, m.path) == 0)
                end = mappings[j].end;
        moduleBase[modules] = m.start;
        moduleEnd[modules] = end;
        modulePath[modules] = m.path;
        ++modules;
    }

    // The crashing thread's stack: from just below its stack pointer to the end of its mapping, <= 1 MiB.
    const std::uint64_t sp = uc != nullptr ? (std::uint64_t) uc->uc_mcontext.gregs[REG_RSP] : 0;
    std::uint64_t stackStart = sp >= 128 ? sp - 128 : 0, stackEnd = stackStart;
    if (const auto* m = mappingOf (sp))
        stackEnd = m->end;
    if (stackEnd - stackStart > (1u << 20))
        stackEnd = stackStart + (1u << 20);
    const auto stackSize = (std::uint32_t) (stackEnd - stackStart);

    constexpr std::uint32_t streams = 7;
    const std::uint32_t directoryAt = 32;
    const std::uint32_t systemAt = directoryAt + streams * 12;
    const std::uint32_t csdAt = systemAt + 56;
    const std::uint32_t exceptionAt = csdAt + 8;
    const std::uint32_t contextAt = exceptionAt + 168;
    const std::uint32_t threadsAt = contextAt + contextSize;
    const std::uint32_t modulesAt = threadsAt + 4 + 48;
    std::uint32_t namesAt = modulesAt + 4 + (std::uint32_t) modules * moduleRecordSize;
    std::uint32_t namesSize = 0;
    for (int i = 0; i < modules; ++i)
        namesSize += stringSize (modulePath[i]);
    const std::uint32_t memoryListAt = namesAt + namesSize;
    const std::uint32_t mapsAt = memoryListAt + 4 + 16;
    const std::uint32_t miscAt = mapsAt + (std::uint32_t) mapsLength;
    const std::uint32_t stackAt = miscAt + 24;

    // Header and directory.
    out.u32 (0x504d444d); // "MDMP"
    out.u32 (0xa793);
    out.u32 (streams);
    out.u32 (directoryAt);
    out.u32 (0);
    out.u32 ((std::uint32_t) ::time (nullptr));
    out.u64 (0);
    const std::uint32_t directory[streams][3] = {
        { 7, 56, systemAt },                                   // SystemInfo
        { 6, 168, exceptionAt },                               // Exception
        { 3, 4 + 48, threadsAt },                              // ThreadList
        { 4, 4 + (std::uint32_t) modules * moduleRecordSize, modulesAt }, // ModuleList
        { 5, 4 + 16, memoryListAt },                           // MemoryList
        { 0x47670009, (std::uint32_t) mapsLength, mapsAt },    // LinuxMaps
        { 15, 24, miscAt },                                    // MiscInfo
    };
    for (const auto& d : directory)
    {
        out.u32 (d[0]);
        out.u32 (d[1]);
        out.u32 (d[2]);
    }

    // SystemInfo: AMD64 on Linux.
    out.u16 (9);
    out.u16 (6);
    out.u16 (0);
    out.bytes ("\x01\x01", 2); // processors, product type
    out.u32 (0);
    out.u32 (0);
    out.u32 (0);
    out.u32 (0x8201);
    out.u32 (csdAt);
    out.u16 (0);
    out.u16 (0);
    out.zeros (24);
    out.u32 (0); // the empty version text
    out.zeros (4);

    // Exception: the signal as the code, as debuggers read Linux dumps.
    out.u32 ((std::uint32_t) currentThreadId());
    out.u32 (0);
    out.u32 ((std::uint32_t) signal);
    out.u32 (0);
    out.u64 (0);
    out.u64 (uc != nullptr ? (std::uint64_t) uc->uc_mcontext.gregs[REG_RIP] : 0);
    out.u32 (2);
    out.u32 (0);
    out.u64 ((std::uint64_t) (info != nullptr ? info->si_code : 0));
    out.u64 (info != nullptr ? (std::uint64_t) info->si_addr : 0);
    out.zeros (13 * 8);
    out.u32 (contextSize);
    out.u32 (contextAt);

    // Context of the crashing thread.
    if (uc != nullptr)
        writeContext (out, uc);
    else
        out.zeros (contextSize);

    // ThreadList: the crashing thread with its stack.
    out.u32 (1);
    out.u32 ((std::uint32_t) currentThreadId());
    out.u32 (0);
    out.u32 (0);
    out.u32 (0);
    out.u64 (0);
    out.u64 (stackStart);
    out.u32 (stackSize);
    out.u32 (stackAt);
    out.u32 (contextSize);
    out.u32 (contextAt);

    // ModuleList, then the module names.
    out.u32 ((std::uint32_t) modules);
    for (int i = 0; i < modules; ++i)
    {
        out.u64 (moduleBase[i]);
        out.u32 ((std::uint32_t) (moduleEnd[i] - moduleBase[i]));
        out.u32 (0);
        out.u32 (0);
        out.u32 (namesAt);
        out.zeros (52 + 8 + 8 + 16); // version info, CodeView and misc records, reserved
        namesAt += stringSize (modulePath[i]);
    }
    for (int i = 0; i < modules; ++i)
        writeString (out, modulePath[i]);

    // MemoryList: the stack range again; debuggers read memory only from here.
    out.u32 (1);
    out.u64 (stackStart);
    out.u32 (stackSize);
    out.u32 (stackAt);

    out.bytes (mapsCopy, mapsLength);

    // MiscInfo: the process id.
    out.u32 (24);
    out.u32 (1);
    out.u32 ((std::uint32_t) ::getpid());
    out.zeros (12);

    out.memory (stackStart, stackSize);

    const bool ok = out.ok;
    ::close (out.fd);
    text (ok ? "Crash dump: Kestrolin-crash.dmp\n" : "Crash dump: failed\n");
}

void signalHandler (int signal, siginfo_t* info, void* context)
{
    // A second thread that crashes meanwhile waits: the first one ends the process.
    if (handling.exchange (1) != 0)
        for (;;)
            ::pause();

    const auto* uc = static_cast<const ucontext_t*> (context);
    readMappings();

    text ("\n=== CRASH ===\n");
    if (info != nullptr && uc != nullptr)
    {
        const auto pc = (std::uint64_t) uc->uc_mcontext.gregs[REG_RIP];
        const auto sp = (std::uint64_t) uc->uc_mcontext.gregs[REG_RSP];
        const auto address = (std::uint64_t) info->si_addr;
        const auto code = exceptionCode (signal, info->si_code, address, sp);
        text ("Exception: ");
        text (exceptionName (code));
        text (" (");
        hex (code);
        text (") at ");
        hex (pc);
        if (code == 0xC0000005)
        {
            text ((uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? ", writing " : ", reading ");
            hex (address);
        }
    }
    text ("\nThread: ");
    text (currentThreadId() == mainThreadId ? "main (user interface)" : "other");
    text ("\n");

    if (const char* loading = Log::loadingNamesForCrash(); loading != nullptr && loading[0] != 0)
    {
        text ("Loading plugin: ");
        text (loading);
        text ("\n");
    }

    if (uc != nullptr)
    {
        std::uint64_t addresses[65];
        const int n = crashedStack (uc, addresses, 65);
        if (const auto* blamed = findBlamedPlugin (addresses, n))
            Log::writeCrashedIn (*blamed);
    }

    text ("Call stack:\n");
    writeCallStack();
    writeMiniDump (signal, info, uc);
    text ("=== END ===\n");

    // The default action, so that the process ends by its signal: a fault repeats when the handler returns,
    // a raised signal arrives once it has.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset (&standard.sa_mask);
    ::sigaction (signal, &standard, nullptr);
    ::syscall (SYS_tgkill, (long) ::getpid(), currentThreadId(), signal);
}

[[noreturn]] void onTerminate()
{
    text ("\n=== UNCAUGHT C++ EXCEPTION ===\n");
    if (auto current = std::current_exception())
    {
        try
        {
            std::rethrow_exception (current);
        }
        catch (const std::exception& e)
        {
            text (e.what());
        }
        catch (...)
        {
            text ("(unknown type)");
        }
    }
    text ("\n");
    // The abort is the uncaught exception's end, not a crash of its own.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset (&standard.sa_mask);
    ::sigaction (SIGABRT, &standard, nullptr);
    std::abort();
}
} // namespace

std::uint32_t exceptionCode (int signal, int siCode, std::uint64_t faultAddress, std::uint64_t stackPointer)
{
    switch (signal)
    {
        case SIGSEGV:
        {
            const auto distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
            return distance < stackReserve ? 0xC00000FD : 0xC0000005;
        }
        case SIGBUS: return 0xC0000006;
        case SIGILL: return siCode == ILL_PRVOPC ? 0xC0000096 : 0xC000001D;
        case SIGFPE:
            if (siCode == FPE_INTDIV) return 0xC0000094;
            if (siCode == FPE_FLTDIV) return 0xC000008E;
            return (std::uint32_t) signal;
        case SIGTRAP: return 0x80000003;
        default: return (std::uint32_t) signal;
    }
}

const char* exceptionName (std::uint32_t code)
{
    switch (code)
    {
        case 0x80000003: return "EXCEPTION_BREAKPOINT (trap)";
        case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION (bad memory access)";
        case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR (bad memory access)";
        case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO (arithmetic error)";
        case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO (arithmetic error)";
        case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
        case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
        case 0xE06D7363: return "C++ exception";
        default: return "exception";
    }
}

const PluginModule* findBlamedPlugin (const std::uint64_t* addresses, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const char* path = nullptr;
        std::uint64_t base = 0;
        const bool known = moduleOf (addresses[i], path, base);

        // A row of the table counts only while the file mapped there is still its module.
        if (const auto* record = Log::findPluginModule (addresses[i]))
            if (record->file[0] == 0 || ! known || std::strcmp (fileNamePart (path), record->file) == 0)
                return record;

        // System libraries between the fault and the plug-in's code are passed over; the first frame in
        // Kestrolin or any other library ends the search.
        if (known && ! isSystemLibrary (path))
            return nullptr;
    }
    return nullptr;
}

const char* fileNamePart (const char* path)
{
    const char* last = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    return last;
}

bool isInstalled() { return installed.load(); }

void install()
{
    // The dump goes beside the log wherever it was opened last.
    const auto path = Log::folder().getChildFile ("Kestrolin-crash.dmp").getFullPathName();
    if (Log::folder() != juce::File() && std::strlen (path.toRawUTF8()) < sizeof (dumpPath) - 1)
        std::strcpy (dumpPath, path.toRawUTF8());
    else
        dumpPath[0] = 0;

    if (installed.exchange (true))
        return;

    mainThreadId = currentThreadId();

    // backtrace loads the unwinder on its first call: done here, not inside the handler.
    void* warmUp[4];
    ::backtrace (warmUp, 4);

    Platform::prepareThread();

    struct sigaction action {};
    action.sa_sigaction = signalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    for (const int s : handledSignals)
        sigaddset (&action.sa_mask, s); // a fault inside the handler ends the process
    for (const int s : handledSignals)
        ::sigaction (s, &action, nullptr);

    std::set_terminate (onTerminate);
}
} // namespace ks::CrashHandler
