#include "base/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace quarn::RegularFile {

Opened open(const std::filesystem::path& path, int flags, mode_t createMode, Links links)
{
    Opened opened;
    const int safety = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags | safety, createMode));
    if (!fd) {
        opened.error = errno;
        // ELOOP: a link where none is followed. EISDIR: a folder opened for writing. ENXIO: a
        // socket, a FIFO nobody reads, a device without its driver.
        switch (opened.error) {
        case ELOOP:
            opened.refusal = links == Links::refuse ? Opened::Refusal::symbolicLink : Opened::Refusal::cannotOpen;
            break;
        case EISDIR:
        case ENXIO: opened.refusal = Opened::Refusal::notRegularFile; break;
        default: opened.refusal = Opened::Refusal::cannotOpen; break;
        }
        return opened;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        opened.error = errno;
        opened.refusal = Opened::Refusal::cannotOpen;
        return opened;
    }
    if (!S_ISREG(status.st_mode)) {
        opened.refusal = Opened::Refusal::notRegularFile;
        return opened;
    }
    opened.size = status.st_size;
    opened.fd = std::move(fd);
    return opened;
}

}  // namespace quarn::RegularFile
