// The kernel side of the ppdev backend: nothing here but the system calls themselves.
#include "portio/ppdev_port.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace zunova {

namespace {

constexpr std::string_view kPortPrefix = "parport";

// N of a /proc entry named parportN; -1 for other names ("default").
int PortNumber(const std::string& name) {
    // Rejects names without the prefix and a bare "parport" that has no number after it.
    if (!name.starts_with(kPortPrefix) || name.size() == kPortPrefix.size()) return -1;
    int number = -1;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + kPortPrefix.size(), end, number);
    // The number must run to the end of the name, so "parport1x" gives -1 while "parport12" gives
    // 12.
    return error == std::errc{} && stop == end ? number : -1;
}

// The first number of base-addr ("888\t1912": the base, then the ECP registers' base).
std::uint32_t ReadBase(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::uint32_t base = 0;
    // An unreadable or missing file gives 0, which PpdevPort::Open treats as an unknown address
    // and leaves out.
    if (!(in >> base)) return 0;
    return base;
}

}  // namespace

std::vector<ParportEntry> LinuxPpdevSystem::ListPorts() {
    std::vector<std::pair<int, ParportEntry>> found;
    std::error_code error;
    // The error_code overload turns a missing procRoot_ into an empty list instead of an
    // exception.
    for (const auto& item : std::filesystem::directory_iterator(procRoot_, error)) {
        const int number = PortNumber(item.path().filename().string());
        if (number < 0) continue;
        // The device path is built from the parsed number, not from the /proc name itself.
        const std::string device = devRoot_ + "/parport" + std::to_string(number);
        found.push_back({number, {device, ReadBase(item.path() / "base-addr")}});
    }
    // Directory order is unspecified; sorting by number, not by name, puts parport2 before
    // parport10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ParportEntry> entries;
    for (auto& [number, entry] : found) entries.push_back(std::move(entry));
    return entries;
}

int LinuxPpdevSystem::Open(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    // Failure is returned as -errno, so callers can tell it from a descriptor by its sign alone.
    return fd >= 0 ? fd : -errno;
}

int LinuxPpdevSystem::Ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg) == 0 ? 0 : -errno;
}

void LinuxPpdevSystem::Close(int fd) { ::close(fd); }

std::string LinuxPpdevSystem::OwnerGroup(const std::string& device) {
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0) return {};
    struct group entry {};
    struct group* result = nullptr;
    // When the lookup fails, for example because the group entry does not fit this fixed buffer,
    // the result is empty, which the open-failure sentence treats as an unknown group.
    std::vector<char> buffer(4096);
    if (::getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
        return {};
    return result->gr_name;
}

}  // namespace zunova
