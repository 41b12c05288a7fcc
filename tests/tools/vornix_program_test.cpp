// The vornix program itself, run as a shell runs it: exit statuses, output
// that cannot be written, inputs that are not files, interrupted runs, and
// a workbook written back read by an independent reader.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "tests/tools/tools_fixture.h"
#include "tools/vornix/files.h"
#include "tools/vornix/huge_pages.h"
#include "tools/vornix/progress.h"

namespace vornix::testing {
namespace {

struct ProgramCase {
    const char* label;
    /// A shell command; {vornix} is the program, {book} a small workbook,
    /// {model} its model, {locked} an encrypted workbook, {damaged} a
    /// damaged model, {dir} the test's folder.
    const char* command;
    int status;
    const char* out;  // a part of standard output ("" for no check)
    const char* err;  // a part of standard error ("" for no check)
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.label;
}

class Program : public CommandTest, public ::testing::WithParamInterface<ProgramCase> {
protected:
    void SetUp() override {
        book_ = save_workbook(price_list(), folder_);
        model_ = folder_.file("book.model");
        ASSERT_EQ(vornix({"compile", book_, "-o", model_}).status, 0);
        std::string damaged = read(model_);
        damaged.resize(damaged.size() / 2);
        damaged_ = write("damaged.model", damaged);
        // An OLE compound file with the stream of an encrypted package.
        std::string locked("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        locked += std::string(512, '\0');
        for (const char c : std::string("EncryptedPackage")) {
            locked += c;
            locked += '\0';
        }
        locked_ = write("locked.xlsx", locked);
    }

    /// Runs a command through the shell; its output is kept in files.
    CommandRun shell(std::string command) {
        const std::pair<const char*, std::string> fields[] = {
            {"{vornix}", VORNIX_PROGRAM}, {"{book}", book_},       {"{model}", model_},
            {"{locked}", locked_},        {"{damaged}", damaged_}, {"{dir}", folder_.file("")}};
        for (const auto& [key, value] : fields) {
            for (size_t at = command.find(key); at != std::string::npos;
                 at = command.find(key, at + value.size())) {
                command.replace(at, std::string_view(key).size(), value);
            }
        }
        const std::string out = folder_.file("stdout.txt");
        const std::string err = folder_.file("stderr.txt");
        const std::string line = "( " + command + " ) >'" + out + "' 2>'" + err + "' </dev/null";
        const int raw = std::system(line.c_str());
        CommandRun run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        run.out = read(out);
        run.err = read(err);
        return run;
    }

    std::string book_;
    std::string model_;
    std::string damaged_;
    std::string locked_;
};

TEST_P(Program, ExitsAndSaysWhatWasAsked) {
    const ProgramCase& c = GetParam();
    const CommandRun run = shell(c.command);
    EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

constexpr const char* kNoSpace = "cannot write standard output: No space left on device";
constexpr const char* kEncrypted = "locked.xlsx': encrypted workbook: not supported";
constexpr const char* kDamaged = "damaged.model: damaged model stream";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, Program, ::testing::Values(
    ProgramCase{"version", "{vornix} --version", 0, "vornix 0.", ""},
    ProgramCase{"help", "{vornix} --help", 0, "commands:", ""},
    ProgramCase{"calc_help", "{vornix} calc --help", 0, "usage: vornix calc", ""},
    ProgramCase{"check_help", "{vornix} check -h", 0, "usage: vornix check", ""},
    ProgramCase{"compile_help", "{vornix} help compile", 0, "usage: vornix compile", ""},
    ProgramCase{"dump_help", "{vornix} dump --help", 0, "usage: vornix dump", ""},
    ProgramCase{"functions_help", "{vornix} functions --help", 0, "usage: vornix functions", ""},
    ProgramCase{"flag_without_value", "{vornix} calc {book} --set", 2, "",
                "vornix calc: --set needs a value (CELL=VALUE)"},
    ProgramCase{"unknown_option", "{vornix} calc {book} --colour", 2, "",
                "unknown option '--colour'"},
    ProgramCase{"dash_o_dash", "{vornix} calc {book} -o - --print D3", 0, "Prices!D3\t7\n", ""},
    ProgramCase{"calc_full_disk", "{vornix} calc {book} >/dev/full", 2, "", kNoSpace},
    ProgramCase{"check_full_disk", "{vornix} check {book} >/dev/full", 2, "", kNoSpace},
    ProgramCase{"dump_full_disk", "{vornix} dump {model} >/dev/full", 2, "", kNoSpace},
    ProgramCase{"functions_full_disk", "{vornix} functions >/dev/full", 2, "", kNoSpace},
    ProgramCase{"compile_full_disk", "{vornix} compile {book} -o {dir}m >/dev/full", 2, "",
                kNoSpace},
    ProgramCase{"csv_to_full_disk", "{vornix} calc {book} --to csv -o /dev/full", 2, "",
                "/dev/full: No space left on device"},
    ProgramCase{"device_input", "{vornix} calc /dev/zero", 2, "",
                "/dev/zero: not a regular file"},
    ProgramCase{"pipe_input", "mkfifo {dir}pipe && {vornix} check {dir}pipe", 2, "",
                "pipe: not a regular file"},
    ProgramCase{"no_such_folder", "{vornix} compile {book} -o {dir}none/x.model", 2, "",
                "none/x.model: No such file or directory"},
    ProgramCase{"output_is_input", "{vornix} compile {book} -o {book}", 2, "",
                "is the input itself"},
    ProgramCase{"output_is_input_by_link",
                "ln -s {book} {dir}link.xlsx && {vornix} calc {dir}link.xlsx -o {book}", 2, "",
                "is the input itself"},
    ProgramCase{"calc_encrypted", "{vornix} calc {locked}", 2, "", kEncrypted},
    ProgramCase{"check_encrypted", "{vornix} check {locked}", 2, "", kEncrypted},
    ProgramCase{"compile_encrypted", "{vornix} compile {locked} -o {dir}x", 2, "", kEncrypted},
    ProgramCase{"dump_encrypted", "{vornix} dump {locked}", 2, "", kEncrypted},
    ProgramCase{"calc_damaged", "{vornix} calc {damaged}", 2, "", kDamaged},
    ProgramCase{"check_damaged", "{vornix} check {damaged}", 2, "", kDamaged},
    ProgramCase{"compile_damaged", "{vornix} compile {damaged} -o {dir}x", 2, "", kDamaged},
    ProgramCase{"dump_damaged", "{vornix} dump {damaged}", 2, "", kDamaged},
    ProgramCase{"quick_work_shows_no_progress", "{vornix} calc {book} --progress --print D3", 0,
                "Prices!D3\t7", ""},
    ProgramCase{"huge_pages_refused_by_the_user",
                "GLIBC_TUNABLES=glibc.malloc.hugetlb=0 {vornix} calc {book} --print D3", 0,
                "Prices!D3\t7", ""},
    ProgramCase{"other_allocator_tunables",
                "GLIBC_TUNABLES=glibc.malloc.tcache_count=0 {vornix} calc {book} --print D3", 0,
                "Prices!D3\t7", ""}),
    [](const ::testing::TestParamInfo<ProgramCase>& param_info) { return std::string(param_info.param.label); });
// clang-format on

TEST(HugePages, AskedForUnlessTheTunablesSayAlready) {
    struct Case {
        const char* current;  // null: not set
        const char* wanted;   // null: start as it is
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.tcache_count=0", "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", nullptr},
        {"glibc.malloc.hugetlb=2", nullptr},
        {"glibc.malloc.mxfast=0:glibc.malloc.hugetlb=1", nullptr},
        {"glibc.malloc.hugetlbx=1", "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> wanted = cli::tunables_with_huge_pages(c.current);
        if (c.wanted == nullptr) {
            EXPECT_FALSE(wanted) << (c.current ? c.current : "(unset)") << " -> " << *wanted;
        } else {
            EXPECT_EQ(wanted.value_or("(none)"), c.wanted) << (c.current ? c.current : "(unset)");
        }
    }
}

TEST_F(Program, NoTemporaryOutlivesAnInterruptedRun) {
    const std::string target = folder_.file("out.model");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cli::OutputFile file;
        std::string error;
        if (!file.open(target, error)) {
            ::_exit(3);
        }
        file.stream() << "half a model";
        file.stream().flush();
        ::raise(SIGTERM);
        ::_exit(4);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.file(""))) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".out.model."), std::string::npos) << name << " was left behind";
        EXPECT_NE(name, "out.model");
    }
}

TEST_F(Program, ShowsProgressOfStepsOverASecond) {
    const std::string log = folder_.file("progress.txt");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    FILE* file = std::fopen(log.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ::dup2(::fileno(file), STDERR_FILENO);
    {
        cli::Progress progress(true);
        progress.phase("counting sheep");
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        progress.done();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
    EXPECT_EQ(read(log), "vornix: counting sheep ... 1 s\n");
}

TEST_F(Program, WritesAWorkbookAnIndependentReaderReads) {
    const char* python = "/usr/bin/python3";
    if (::access(python, X_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Python's openpyxl is not installed (scripts/install_dependencies.sh)";
    }
    const std::string out = folder_.file("out.xlsx");
    CommandRun run = shell("{vornix} calc {book} --set B2=10 --set 'E1==D3*2' -o " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    // openpyxl gives the cached values, and the formulas on a second load.
    const std::string script = folder_.file("read.py");
    write("read.py",
          "import sys, openpyxl\n"
          "values = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n"
          "formulas = openpyxl.load_workbook(sys.argv[1]).active\n"
          "for row in values.iter_rows():\n"
          "    for cell in row:\n"
          "        if cell.value is not None:\n"
          "            f = formulas[cell.coordinate].value\n"
          "            f = f if isinstance(f, str) and f.startswith('=') else ''\n"
          "            print('%s\\t%r\\t%s' % (cell.coordinate, cell.value, f))\n");
    run = shell(std::string(python) + " " + script + " " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "A1\t'Apples'\t\nB1\t12\t\nC1\t0.5\t\nD1\t6\t=B1*C1\nE1\t17\t=D3*2\n"
              "A2\t'Pears'\t\nB2\t10\t\nC2\t0.25\t\nD2\t2.5\t=B2*C2\n"
              "D3\t8.5\t=SUM(D1:D2)\nE3\t'big'\t=IF(D3>5,\"big\",\"small\")\n"
              "F3\t0.25\t=VLOOKUP(\"Pears\",A1:C2,3,FALSE)\nG3\t20\t=INDIRECT(\"B\"&2)*2\n");
}

}  // namespace
}  // namespace vornix::testing
