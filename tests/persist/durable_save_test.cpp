// Saving must never lose the previous save: a process killed at any point of
// a save, or a save whose file operations fail, leaves a file that loads as
// the old state or the new one, never as something else and never not at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine/util/log.h"
#include "platform/durable_file.h"
#include "save_fixture.h"

namespace savetest {
namespace {

// The steps one save goes through, in order.
std::vector<TDurableStep> StepsOf(const std::function<bool()>& save) {
    std::vector<TDurableStep> steps;
    SetDurableFaultHook([&](TDurableStep s) {
        steps.push_back(s);
        return true;
    });
    EXPECT_TRUE(save());
    SetDurableFaultHook(nullptr);
    return steps;
}

// Runs save in a child process that kills itself with SIGKILL just before
// its k-th file step. True when the child died that way.
bool KilledAtStep(size_t k, const std::function<bool()>& save) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        size_t count = 0;
        SetDurableFaultHook([&](TDurableStep) {
            if (count++ == k) ::raise(SIGKILL);
            return true;
        });
        ::_exit(save() ? 0 : 3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool NoTemporaryFiles(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") return false;
    return true;
}

// A read-text record near its size limit, so the system save is written in
// several chunks.
void LargeReadText(TReadMesTable& t) {
    const int ranges = 60000;
    Bytes image(8 + 12 + 4 * ranges);
    auto put32 = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) image[off + i] = uint8_t(v >> (8 * i));
    };
    put32(0, uint32_t(image.size()));
    put32(4, 1);
    put32(8, 4 * ranges);
    put32(12, 3);
    put32(16, 77);
    for (int i = 0; i < ranges; ++i) {
        const uint16_t v = uint16_t(i * 1 + (i * 7919) % 3);
        image[20 + 4 * i] = image[22 + 4 * i] = uint8_t(v);
        image[21 + 4 * i] = image[23 + 4 * i] = uint8_t(v >> 8 ^ i);
    }
    ASSERT_TRUE(t.Restore(image.data(), static_cast<int>(image.size())));
}

class DurableSave : public SaveFolder {
public:
    std::unique_ptr<ScriptState> oldState = SampleState(0), newState = SampleState(1);
    TSystemRecord oldSystem = SampleSystem(0), newSystem = SampleSystem(1);
    TReadMesTable oldText, newText;

protected:
    void SetUp() override {
        SaveFolder::SetUp();
        SampleReadText(oldText, 0);
        LargeReadText(newText);
    }
    void TearDown() override {
        SetDurableFaultHook(nullptr);
        SaveFolder::TearDown();
    }

public:
    bool SaveOldSlot() { return SaveSlotIn(Folder(), 1, oldState.get(), oldState.get()); }
    bool SaveNewSlot() { return SaveSlotIn(Folder(), 1, newState.get(), newState.get()); }
    bool SaveOldSystem() { return SaveSystemIn(Folder(), oldSystem, oldText); }
    bool SaveNewSystem() { return SaveSystemIn(Folder(), newSystem, newText); }

    // 0: the file loads as the old state, 1: as the new one, -1: neither.
    int SlotOnDisk() {
        auto got = SampleState(0);
        std::memset(got.get(), 0x5A, kStateRecordBytes);
        if (!LoadSlotFrom(Folder(), 1, got.get(), nullptr)) return -1;
        if (SameBytes(got.get(), oldState.get(), kStateRecordBytes)) return 0;
        return SameBytes(got.get(), newState.get(), kStateRecordBytes) ? 1 : -1;
    }
    int SystemOnDisk() {
        TSystemRecord got;
        got.Reset();
        TReadMesTable text;
        if (!LoadSystemFrom(Folder(), got, text)) return -1;
        if (SameBytes(got.Bytes(), oldSystem.Bytes(), kSystemRecordBytes) && text.UsedLength() == oldText.UsedLength())
            return 0;
        const bool isNew = SameBytes(got.Bytes(), newSystem.Bytes(), kSystemRecordBytes) &&
                           SameBytes(text.Bytes(), newText.Bytes(), size_t(newText.UsedLength()));
        return isNew ? 1 : -1;
    }
};

struct Kind {
    const char* what;
    bool (DurableSave::*saveOld)();
    bool (DurableSave::*saveNew)();
    int (DurableSave::*onDisk)();
};
const Kind kKinds[] = {
    {"slot", &DurableSave::SaveOldSlot, &DurableSave::SaveNewSlot, &DurableSave::SlotOnDisk},
    {"system", &DurableSave::SaveOldSystem, &DurableSave::SaveNewSystem, &DurableSave::SystemOnDisk},
};

TEST_F(DurableSave, KilledAtEveryStepLeavesTheOldOrTheNewSave) {
    for (const Kind& kind : kKinds) {
        const auto steps = StepsOf([&] { return (this->*kind.saveNew)(); });
        if (kind.saveNew == &DurableSave::SaveNewSystem) {
            EXPECT_GT(std::count(steps.begin(), steps.end(), dsWrite), 1) << "the system save should take several writes";
        }
        bool renamed = false;
        for (size_t k = 0; k <= steps.size(); ++k) {
            ASSERT_TRUE((this->*kind.saveOld)()) << kind.what;
            const bool killed = KilledAtStep(k, [&] { return (this->*kind.saveNew)(); });
            EXPECT_EQ(killed, k < steps.size()) << kind.what << " step " << k;
            // Up to the rename the old save stands; from then on the new one.
            if (k > 0 && steps[k - 1] == dsRename) renamed = true;
            EXPECT_EQ((this->*kind.onDisk)(), renamed ? 1 : 0) << kind.what << " killed before step " << k;
        }
        EXPECT_TRUE(renamed);
        // A temporary file left by a killed save does not stop the next one.
        ASSERT_TRUE((this->*kind.saveOld)());
        EXPECT_TRUE(NoTemporaryFiles(dir)) << kind.what;
    }
}

TEST_F(DurableSave, KilledAtAnyMomentOfRepeatedSaves) {
    // The child saves the old and the new state by turns and reports each
    // finished save on a pipe; the parent kills it after a varying number of
    // them, wherever it then is.
    for (int round = 1; round <= 12; ++round) {
        ASSERT_TRUE(SaveOldSlot());
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            for (int i = 0;; ++i) {
                if (!(i % 2 ? SaveOldSlot() : SaveNewSlot())) ::_exit(3);
                if (::write(fds[1], "s", 1) != 1) ::_exit(4);
            }
        }
        ::close(fds[1]);
        char c;
        for (int n = 0; n < round; ++n) ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        EXPECT_TRUE(WIFSIGNALED(status)) << round;
        EXPECT_NE(SlotOnDisk(), -1) << "after " << round << " saves";
    }
}

TEST_F(DurableSave, FailedFileStepsKeepTheOldSave) {
    std::vector<std::string> logged;
    NxSetLogHandler([&](const std::string& line) { logged.push_back(line); });
    for (const Kind& kind : kKinds) {
        const auto steps = StepsOf([&] { return (this->*kind.saveNew)(); });
        for (size_t k = 0; k < steps.size(); ++k) {
            ASSERT_TRUE((this->*kind.saveOld)());
            size_t count = 0;
            logged.clear();
            SetDurableFaultHook([&](TDurableStep) { return count++ != k; });
            // Only a failure to flush the folder comes after the rename: the
            // new save is in place, so the save has succeeded (a save menu
            // shows the slot as saved) and the failure is only logged.
            const bool afterRename = steps[k] == dsSyncFolder;
            EXPECT_EQ((this->*kind.saveNew)(), afterRename) << kind.what << " step " << k;
            SetDurableFaultHook(nullptr);
            EXPECT_EQ((this->*kind.onDisk)(), afterRename ? 1 : 0) << kind.what << " step " << k;
            EXPECT_TRUE(NoTemporaryFiles(dir)) << kind.what << " step " << k;
            EXPECT_EQ(logged.size(), afterRename ? 1u : 0u) << kind.what << " step " << k;
            if (afterRename && !logged.empty())
                EXPECT_NE(logged[0].find("folder could not be flushed"), std::string::npos) << logged[0];
        }
    }
    NxSetLogHandler(nullptr);
}

// Temporary files a killed writer left, in this version's naming or the
// earlier fixed one, go with the next save of the same file; those of
// other files and those a writer still holds stay.
TEST_F(DurableSave, NextSaveRemovesOnlyTheStaleTemporariesOfItsFile) {
    ASSERT_TRUE(SaveOldSlot());
    const fs::path slot = SlotFile(1);
    const std::vector<fs::path> stale = {slot.string() + ".a1B2c3.tmp", slot.string() + ".tmp"};
    const std::vector<fs::path> kept = {SlotFile(2).string() + ".a1B2c3.tmp", slot.string() + ".a1B2c.tmp",
                                        slot.string() + ".held00.tmp"};
    for (const auto& p : stale) ASSERT_TRUE(altest::WriteText(p, "half"));
    for (const auto& p : kept) ASSERT_TRUE(altest::WriteText(p, "other"));
    // A writer at work holds its temporary file locked.
    const int held = ::open(kept.back().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(SaveNewSlot());
    EXPECT_EQ(SlotOnDisk(), 1);
    for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
    ::close(held);
}

}  // namespace
}  // namespace savetest
