#include "helpfiles/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/ending_signals.hpp"

namespace helpfiles {

namespace {

// The folder part of `name`, "." when it has none.
void directoryOf(const char* name, char* directory, std::size_t size) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        std::snprintf(directory, size, ".");
    } else {
        auto length = static_cast<int>(slash == name ? 1 : slash - name);
        std::snprintf(directory, size, "%.*s", length, name);
    }
}

// A regular file under the name that this user may not write: kept, as a read-only file is.
bool readOnlyFile(const char* name) {
    struct stat status {};
    return lstat(name, &status) == 0 && S_ISREG(status.st_mode) &&
           faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0;
}

// The descriptor's own link, through which a nameless file can later be given a name.
void procLink(int fd, char* path, std::size_t size) {
    std::snprintf(path, size, "/proc/self/fd/%d", fd);
}

}  // namespace

// The blocks of a new version are taken at once, as many as the old file has: written into
// blocks the file system has yet to choose, the file would have them chosen when the rename
// makes it flush the file. The reserve beyond what was written is given back at the commit.
// A reserve that fails may still hold what it took before the disk ran out (ext4 keeps it),
// so it is given back at once: the file is still empty, and the build goes on without it.
void NewFile::reserveLike(const char* name) {
    struct stat status {};
    if (lstat(name, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return;
    if (fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, status.st_size) == 0) {
        reserved_ = status.st_size;
    } else {
        // A cut to the length it has frees the blocks past the end.
        [[maybe_unused]] int cut = ftruncate(fd_.get(), 0);
    }
}

bool NewFile::create(const char* name, mode_t mode) {
    discard();
    mode_ = mode;
    if (std::strlen(name) >= sizeof targetName_ || readOnlyFile(name)) return false;
    std::snprintf(targetName_, sizeof targetName_, "%s", name);
    char directory[kPathSize];
    directoryOf(name, directory, sizeof directory);
    if (!namedNewFileSeam) fd_.set(::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_));
    char link[32];
    if (fd_.isOpen()) {
        procLink(fd_.get(), link, sizeof link);
        if (access(link, F_OK) != 0) {
            ::close(fd_.get());
            fd_.set(-1);
        }
    }
    nameless_ = fd_.isOpen();
    if (!nameless_ && !nameNewFile()) return false;
    reserveLike(name);
    return true;
}

// A new name beside the target that nothing else holds. Without a nameless file the file is
// created here; with one, the nameless file is linked here.
bool NewFile::nameNewFile() {
    char link[32] = {};
    if (nameless_) procLink(fd_.get(), link, sizeof link);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(newName_, sizeof newName_, "%s.%ld-%u.new", targetName_,
                      static_cast<long>(getpid()), attempt);
        if (makeName(link)) {
            if (newFileNamedSeam != nullptr) newFileNamedSeam();
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The name made and registered in one step, as a signal sees it: a name taken by another file
// is never registered, and one made is never missed.
bool NewFile::makeName(const char* link) {
    bool made = false;
    int error = 0;
    {
        console::EndingSignalsHeld held;
        if (nameless_) {
            made = linkat(AT_FDCWD, link, AT_FDCWD, newName_, AT_SYMLINK_FOLLOW) == 0;
        } else {
            fd_.set(::open(newName_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_));
            made = fd_.isOpen();
        }
        error = errno;
        if (made) {
            named_ = 1;
            watched_ = console::watchFile(AT_FDCWD, newName_) + 1;
        }
    }
    errno = error;
    return made;
}

void NewFile::forgetName() {
    console::forgetFile(watched_ - 1);
    watched_ = 0;
    named_ = 0;
}

// Removed and forgotten in one step.
void NewFile::removeName() {
    if (named_ == 0) return;
    console::EndingSignalsHeld held;
    ::unlink(newName_);
    forgetName();
}

bool NewFile::write(const char* bytes, std::size_t length) {
    while (length > 0 && fd_.isOpen()) {
        ssize_t n = ::write(fd_.get(), bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        written_ += n;
        length -= static_cast<std::size_t>(n);
    }
    return fd_.isOpen();
}

// rename replaces a file, a link or a device under the name in one step; an empty folder
// that stands there is taken away first, a folder with something in it is not.
bool NewFile::replaceTarget() {
    if (::rename(newName_, targetName_) == 0) return true;
    if (errno != EISDIR && errno != EEXIST && errno != ENOTEMPTY) return false;
    return ::rmdir(targetName_) == 0 && ::rename(newName_, targetName_) == 0;
}

bool NewFile::commit() {
    if (!fd_.isOpen()) return false;
    bool ok = !nameless_ || nameNewFile();
    // Only the reserve past the end goes; the bytes stand as written whether or not it does.
    [[maybe_unused]] int cut = reserved_ > written_ ? ftruncate(fd_.get(), written_) : 0;
    if (::close(fd_.get()) != 0) ok = false;
    fd_.set(-1);
    if (ok) {
        // Renamed and forgotten in one step: a signal never removes a name that is no longer
        // the new file's.
        console::EndingSignalsHeld held;
        ok = replaceTarget();
        if (ok) forgetName();
    }
    removeName();
    return ok;
}

void NewFile::discard() {
    reserved_ = written_ = 0;
    if (fd_.isOpen()) ::close(fd_.get());
    fd_.set(-1);
    removeName();
}

void NewFile::abandon() const {
    if (named_ != 0) ::unlink(newName_);
}

}  // namespace helpfiles
