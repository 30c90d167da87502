// Devices seen across processes: a child of the same namespace sees them, one
// of another namespace does not, and a device whose owner ends goes away.
#include "sim_test_support.h"

namespace {

using namespace simtest;

// simhid_child (sim_child.cpp) beside this program, with its standard output
// read through a pipe.
class Child {
  public:
    // Starts the child in namespace `ns`; an empty one keeps this process's.
    Child(const char* mode, const std::string& ns) {
        char path[MAX_PATH];
        // The path is cut at its last backslash, which leaves this program's folder without the
        // separator; the quotes around the child's path keep a folder with blanks in one argument.
        GetModuleFileNameA(NULL, path, sizeof path);
        *strrchr(path, '\\') = 0;
        std::string command = std::string("\"") + path + "\\simhid_child.exe\" " + mode;

        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        HANDLE write = NULL;
        EXPECT_TRUE(CreatePipe(&output_, &write, &inherit, 0));
        // Both pipe ends are created inheritable, but the child needs the write end alone, so the
        // read end is taken out of inheritance before the process starts.
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

        // The child takes its namespace from the environment that it
        // inherits; this process's stand-in read its own at start.
        char saved[256] = "";
        GetEnvironmentVariableA("QV_SIM_NAMESPACE", saved, sizeof saved);
        // CreateProcessA hands the child a copy of this process's environment, so the variable has
        // to change before the call and is put back right after it.
        if (!ns.empty())
            SetEnvironmentVariableA("QV_SIM_NAMESPACE", ns.c_str());
        // CreateProcessA takes a non-const command line, hence the copy with its own terminating
        // zero.
        std::vector<char> line(command.begin(), command.end());
        line.push_back(0);
        PROCESS_INFORMATION info = {};
        EXPECT_TRUE(
            CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &startup, &info))
            << command << ": error " << GetLastError();
        SetEnvironmentVariableA("QV_SIM_NAMESPACE", saved);
        // This process must give up its copy of the write end. While any copy is open the pipe
        // does not break, and ReadLine would run into its time-out instead of noticing that the
        // child has ended.
        CloseHandle(write);
        process_ = info.hProcess;
        if (info.hThread)
            CloseHandle(info.hThread);
    }
    ~Child() {
        if (process_) {
            // A child that finishes by itself gets up to WAIT_MS to do so. One in "serve" mode
            // sleeps forever, so a test that does not call Kill pays the whole wait here.
            if (WaitForSingleObject(process_, WAIT_MS) != WAIT_OBJECT_0)
                TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
        CloseHandle(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output without its line end; empty at the end or on
    // time-out.
    std::string ReadLine(DWORD timeoutMs = WAIT_MS) {
        // The limit covers the whole call, not each poll. The unsigned difference of tick counts
        // stays right when the counter wraps.
        DWORD start = GetTickCount();
        for (;;) {
            // One ReadFile may bring several lines or part of one. With "ab\ncd" in pending_, this
            // call returns "ab" and "cd" waits for the next.
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            DWORD available = 0;
            // Peeking does not block, whereas ReadFile on an empty pipe would, and no time-out
            // could be kept. The peek fails once the pipe is drained and its write end is closed.
            if (!PeekNamedPipe(output_, NULL, 0, NULL, &available, NULL))
                return TakeRest();
            if (available == 0) {
                if (GetTickCount() - start >= timeoutMs)
                    return TakeRest();
                Sleep(2);
                continue;
            }
            char buffer[512];
            DWORD got = 0;
            if (!ReadFile(output_, buffer, sizeof buffer, &got, NULL))
                return TakeRest();
            pending_.append(buffer, got);
        }
    }

    // Stops at the first empty string, which stands for the end, a time-out or a blank line alike.
    std::vector<std::string> ReadAllLines() {
        std::vector<std::string> lines;
        for (std::string line; !(line = ReadLine()).empty();)
            lines.push_back(line);
        return lines;
    }

    DWORD ExitCode() {
        // A child that does not end in time yields 0xFFFFFFFF, so a comparison with 0 fails.
        DWORD code = (DWORD)-1;
        if (WaitForSingleObject(process_, WAIT_MS) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_, &code);
        return code;
    }

    void Kill() {
        TerminateProcess(process_, 1);
        // TerminateProcess only starts the termination; the wait makes sure that the process has
        // ended when Kill returns.
        WaitForSingleObject(process_, WAIT_MS);
    }

  private:
    // Hands out an unterminated last line once. The buffer is then empty, so the next call returns
    // "" and ReadAllLines comes to its end.
    std::string TakeRest() {
        std::string rest = pending_;
        pending_.clear();
        return rest;
    }

    HANDLE process_ = NULL;
    HANDLE output_ = NULL;
    std::string pending_;
};

std::string OwnNamespace() {
    char ns[256] = "";
    GetEnvironmentVariableA("QV_SIM_NAMESPACE", ns, sizeof ns);
    return ns;
}

struct NamespaceRow {
    const char* name;
    std::string ns;                 // the child's namespace
    std::vector<std::string> lines; // what it finds
};

TEST_F(SimTest, ChildOfTheSameNamespaceSeesTheDevices) {
    SimHidDevice keypad = Device(0x1234, 0x0042, 0x000C, 0x0001, 9, {0x02});
    // Without report IDs the child finds no button capabilities and prints 0x100 in their place, a
    // value that no one-byte ID can have.
    SimHidDevice bare = Device(0x1234, 0x0043, 0xFF00, 0x0002, 3, {});
    SimHidDevice refused = Device(0x1234, 0x0044, 0x000C, 0x0001, 9, {0x02}, SIM_OPEN_REFUSED);
    ASSERT_GE(SimHid_AddDevice(&keypad), 0);
    ASSERT_GE(SimHid_AddDevice(&bare), 0);
    ASSERT_GE(SimHid_AddDevice(&refused), 0);
    const NamespaceRow rows[] = {
        {"same namespace",
         "",
         {"device 1234:0042 page C usage 1 length 9 reportid 2",
          "device 1234:0043 page FF00 usage 2 length 3 reportid 100", "unopened 231"}},
        {"other namespace", OwnNamespace() + "-other", {}},
    };
    // The list mode exits with 0 even when an interface could not be opened, so both rows expect
    // that code; the rows differ in the lines alone.
    for (const NamespaceRow& row : rows) {
        Child child("list", row.ns);
        EXPECT_EQ(child.ReadAllLines(), row.lines) << row.name;
        EXPECT_EQ(child.ExitCode(), 0u) << row.name;
    }
}

TEST_F(SimTest, ChildReadsAReportOfThisProcess) {
    SimHidDevice d = Device(0x1234, 0x0042, 0x000C, 0x0001, 4, {0x02});
    int id = SimHid_AddDevice(&d);
    Child child("read", "");
    EXPECT_EQ(child.ReadLine(), "device 1234:0042 page C usage 1 length 4 reportid 2");
    // The report may be written only after the child's handle counts as a client; the result of 1
    // below is the number of handles reached.
    ASSERT_TRUE(SimHid_WaitForClients(id, 1, WAIT_MS));
    const BYTE report[] = {0x02, 0x00, 0x80};
    EXPECT_EQ(SimHid_WriteReport(id, report, sizeof report), 1);
    // The device's report length is 4 but three bytes were written, and the child prints just
    // those three.
    EXPECT_EQ(child.ReadLine(), "report 02 00 80");
    EXPECT_EQ(child.ExitCode(), 0u);
    EXPECT_TRUE(SimHid_WaitForClients(id, 0, WAIT_MS));
}

TEST_F(SimTest, DeviceOfAnEndedOwnerGoesAway) {
    SimHidDevice mine = Device(0x1234, 0x0001, 0x000C, 0x0001, 4, {1});
    int mineId = SimHid_AddDevice(&mine);
    Child child("serve", "");
    std::string line = child.ReadLine();
    ASSERT_EQ(line.compare(0, 3, "id "), 0) << line;
    int id = atoi(line.c_str() + 3);
    // Ids keep rising across the processes of a namespace. A failed add in the child prints "id
    // -1", which fails here too.
    EXPECT_GT(id, mineId);

    // The child's device enumerates here and answers the HID calls, but its
    // pipe is the child's to write.
    std::vector<Interface> found;
    ASSERT_TRUE(Enumerate(&found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].path, PathOf(id));
    HANDLE h = OpenDevice(found[1].path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    EXPECT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x5E5E);
    EXPECT_EQ(SimHid_WriteReport(id, "\x01", 1), -1);
    EXPECT_FALSE(SimHid_RemoveDevice(id));
    {
        // The read lives in its own block because its destructor still uses h, which is closed
        // after the block.
        OverlappedRead pending(h, 4);
        // The read must be pending before the kill, so that its later failure can be put down to
        // the owner's end.
        ASSERT_FALSE(pending.Wait(QUIET_MS).completed);
        // Ended without its DLLs' detach: the record stays, with a dead owner.
        child.Kill();
        ReadResult r = pending.Wait(WAIT_MS);
        ASSERT_TRUE(r.completed);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(IsBrokenPipeError(r.error)) << "error " << r.error;
    }
    CloseHandle(h);
    ASSERT_TRUE(Enumerate(&found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, PathOf(mineId));
    int ids[4];
    EXPECT_EQ(SimHid_ListDevices(ids, 4), 1);
}

} // namespace
