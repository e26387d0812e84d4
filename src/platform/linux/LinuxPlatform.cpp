#include "platform/linux/LinuxPlatform.hpp"

#include "platform/linux/AvahiServiceAdvertiser.hpp"
#include "platform/linux/FileSecretStore.hpp"
#include "platform/ffmpeg/FfmpegCompressionService.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/linux/LinuxHostFacts.hpp"
#include "platform/posix/PosixSerialPorts.hpp"

namespace quarn::linux_desktop {

namespace {
constexpr const char* kDefaultsDomain = "jp.kalveno.quarn";
}

Platform makePlatform()
{
    Platform p;
    p.defaults = std::make_shared<JsonFileDefaults>(JsonFileDefaults::standardPath(kDefaultsDomain));
    p.hostFacts = std::make_shared<LinuxHostFacts>();
    p.serviceAdvertiser = std::make_shared<AvahiServiceAdvertiser>();
    p.serialPorts = std::make_shared<PosixSerialPorts>();
    p.secretStore = std::make_shared<FileSecretStore>(FileSecretStore::standardFolder());
    p.compression = std::make_shared<ffmpeg::FfmpegCompressionService>();
    return p;
}

}  // namespace quarn::linux_desktop
