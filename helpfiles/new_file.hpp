#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "helpfiles/descriptor.hpp"

// A file that replaces another only once it is whole: written as a new file of its own
// beside the name (nameless where the system allows it) and renamed over the name at the
// end. A reader sees the old file or the new one, never a part, and whatever stood under the
// name (a link, a device, another file under a second name) is replaced, never written through.
namespace helpfiles {

// Tests' switches, off outside tests: the new file made under a name from the start, as on a
// system without nameless files; and a hook run each time a new file takes its name.
inline bool namedNewFileSeam = false;
inline void (*newFileNamedSeam)() = nullptr;

// While the new file has a name (made under one, or a nameless one linked in at the commit),
// the name is in the ending signals' registry, so that a signal that ends the program removes
// it; it leaves the registry once renamed or removed.
class NewFile {
  public:
    NewFile() = default;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() { discard(); }

    // Makes the new file beside `name`, with `mode` under the umask (by default the mode an
    // ordinary create gives). Refuses a regular file under `name` that may not be written,
    // which is kept as a read-only file is.
    bool create(const char* name, mode_t mode = 0666);
    // Every byte, or false.
    bool write(const char* bytes, std::size_t length);
    // Closes and puts the new file in place under the name.
    bool commit();
    // Drops the new file; whatever stands under the name stays as it was.
    void discard();
    // Async-signal-safe, for a signal that ends the program: removes a named new file.
    void abandon() const;

  private:
    static constexpr int kPathSize = 256;
    bool nameNewFile();
    bool makeName(const char* link);
    void forgetName();
    void removeName();
    bool replaceTarget();
    void reserveLike(const char* name);

    Descriptor fd_;
    bool nameless_ = false;
    mode_t mode_ = 0666;
    std::int64_t reserved_ = 0;  // bytes allocated ahead of the writes
    std::int64_t written_ = 0;
    volatile std::sig_atomic_t named_ = 0;
    int watched_ = 0;  // the registry's entry of the name plus one, 0 for none
    char targetName_[kPathSize] = {};
    char newName_[kPathSize + 32] = {};
};

}  // namespace helpfiles
