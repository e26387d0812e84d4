#pragma once

#include "platform/SecretStore.hpp"

#include <filesystem>
#include <mutex>

namespace quarn::linux_desktop {

// Secrets as one file per item in a folder only this user may enter (mode 0700), each file of
// mode 0600 and created whole or not at all. The file name is the service and the account,
// with every byte outside [A-Za-z0-9._-] escaped, so no name can leave the folder.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path folder);

    // "$XDG_DATA_HOME/jp.kalveno.quarn/secrets", with ~/.local/share when the variable is unset
    // or not absolute.
    static std::filesystem::path standardFolder();

    std::optional<Bytes> find(const std::string& service, const std::string& account) override;
    AddResult add(const std::string& service, const std::string& account, const Bytes& data) override;
    std::string location(const std::string& service, const std::string& account) const override;

    std::filesystem::path itemPath(const std::string& service, const std::string& account) const;

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
};

}  // namespace quarn::linux_desktop
