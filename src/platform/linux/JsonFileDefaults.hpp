#pragma once

#include "base/SerialQueue.hpp"
#include "base/WriteCoalescer.hpp"
#include "platform/Defaults.hpp"
#include "platform/linux/DefaultsDocument.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quarn::linux_desktop {

// The defaults store as one JSON file (`DefaultsDocument`), replaced atomically (temporary file,
// fsync, rename) so that a crash leaves either the old or the new store, never half of one.
// Writes are gathered (`WriteCoalescer`): a lone change is written at once, a stream of changes
// at most once per `kWriteIntervalSeconds`, always on the write queue, never on the caller's
// thread; `flush` writes what is pending, and destroying the store flushes.
//
// The file is read once, at creation, and only when it is a regular file of at most
// `kMaxFileBytes` (a device, a FIFO or a folder in its place is never read). A file that cannot
// be read, or not as a store, is moved aside under a time-stamped name and the store starts empty;
// it is never overwritten. Temporary files that a killed writer left beside it are removed then.
// The store never writes a file larger than it would read: such a write is not made.
// A write that fails keeps the values in memory for the run; `SaveFailed` hears of it once for
// each cause (again only after a write has succeeded since or the cause has changed).
class JsonFileDefaults final : public Defaults {
public:
    static constexpr std::size_t kMaxFileBytes = 1 << 20;
    static constexpr double kWriteIntervalSeconds = 1.0;

    // The file and why it could not be written, in the system's words. Called on the write queue
    // or, for `flush`, on its caller's thread.
    using SaveFailed = std::function<void(const std::filesystem::path& file, const std::string& why)>;

    // The file is written on `writeQueue`; without one, on a queue of the store's own.
    explicit JsonFileDefaults(std::filesystem::path file, std::shared_ptr<SerialQueue> writeQueue = nullptr,
                              SaveFailed saveFailed = {});

    // "$XDG_CONFIG_HOME/<domain>/defaults.json", with ~/.config when the variable is unset.
    static std::filesystem::path standardPath(const std::string& domain);

    const std::filesystem::path& path() const { return file_; }

    // Where the file was moved aside at creation because it could not be read as a store; none
    // when it was read or there was none.
    const std::optional<std::filesystem::path>& movedAsideTo() const { return movedAsideTo_; }

    void flush() override;

protected:
    std::optional<DefaultsValue> storedObject(const std::string& key) override;
    void store(const std::string& key, const DefaultsValue& value) override;
    void erase(const std::string& key) override;

private:
    void load();
    void moveAside();
    void save();

    std::filesystem::path file_;
    SaveFailed saveFailed_;
    // The errno last told to `saveFailed_`, until a write succeeds; used by `save` alone, whose
    // runs never overlap.
    std::optional<int> toldFailure_;
    std::optional<std::filesystem::path> movedAsideTo_;
    // Guards the document between the callers' threads and the write queue.
    std::mutex documentMutex_;
    DefaultsDocument document_;
    // Last: destroyed first, flushing while the document is still there.
    WriteCoalescer writes_;
};

}  // namespace quarn::linux_desktop
