// The session manager's channel.
#include "SessionChannel.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

// Reads the peer address of Fd and looks for it among the comma-separated entries of Addresses
// whose transport (text before the first "/") is "local" or "unix"; the text after the next ":"
// must equal the peer path exactly. An abstract peer name gets a leading "@", so
// "@/tmp/.ICE-unix/1234" matches "local/host:@/tmp/.ICE-unix/1234". Non-Unix or unnamed peers
// never match.
bool IsSessionManagerConnection(int Fd, const std::string& Addresses)
{
    if (Fd < 0 || Addresses.empty())
        return false;
    sockaddr_un peer {};
    socklen_t length = sizeof peer;
    if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX)
        return false;
    constexpr size_t pathAt = offsetof(sockaddr_un, sun_path);
    if (length <= pathAt || length > sizeof peer)
        return false;  // an unnamed socket
    // A name in the abstract space starts with a zero byte, which the addresses write as "@".
    const char* name = peer.sun_path;
    size_t size = length - pathAt;
    const bool abstract = name[0] == '\0';
    if (abstract) {
        ++name;
        --size;
    }
    const std::string path = (abstract ? "@" : "") + std::string(name, ::strnlen(name, size));
    // An abstract name of only the zero byte leaves "@" alone, and that is refused.
    if (path.size() <= (abstract ? 1u : 0u))
        return false;
    for (size_t at = 0; at <= Addresses.size();) {
        size_t end = Addresses.find(',', at);
        if (end == std::string::npos)
            end = Addresses.size();
        const std::string address = Addresses.substr(at, end - at);
        at = end + 1;
        const size_t slash = address.find('/');
        const size_t colon = slash == std::string::npos ? std::string::npos : address.find(':', slash);
        if (colon == std::string::npos)
            continue;
        const std::string transport = address.substr(0, slash);
        if ((transport == "local" || transport == "unix") && address.substr(colon + 1) == path)
            return true;
    }
    return false;
}
