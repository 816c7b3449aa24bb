/*
 * Builds a site in a new folder beside its destination and puts it in place by renaming, so
 * unfinished pages never stand at the destination's name. The calls go begin, then write for each
 * file, then commit. begin classifies what already stands there, and that finding, kept in
 * standing_, decides which rename commit uses. parent_, new_ and newLeaf_ together name the new
 * folder for every step and for the ending cleanup. Whatever has not been committed when the
 * object dies is removed by the destructor.
 */
#include "html/site_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "html/ending_cleanup.hpp"

namespace html {

namespace {

// isMark compares the whole text, so a folder marked with any other wording counts as kOther and
// is refused by the next export.
constexpr const char* kMarkText =
    "This folder is a website written by korvex-html; its next export replaces it whole.\n";

std::string reasonOf(int error) {
    return std::strerror(error);
}

// renameat2 where the system has it; EINVAL where it lacks a flag.
int renameWith(int from, const char* fromName, int to, const char* toName, unsigned flags) {
    int result = ::renameat2(from, fromName, to, toName, flags);
    // With both cases reported as EINVAL, callers need only one test before they fall back to
    // plain renameat.
    if (result != 0 && errno == ENOSYS) errno = EINVAL;
    return result;
}

bool isMark(int folder) {
    // O_NOFOLLOW rejects a link under the mark's name, and O_NONBLOCK keeps the open from waiting
    // on a FIFO.
    int fd = ::openat(folder, kSiteMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The buffer is larger than the mark, so a file that starts with the mark and goes on gives a
    // larger n and fails the length test.
    char text[256];
    ssize_t n = ::read(fd, text, sizeof text);
    ::close(fd);
    std::size_t length = std::strlen(kMarkText);
    return n == static_cast<ssize_t>(length) && std::memcmp(text, kMarkText, length) == 0;
}

// begin accepts kEmpty and kSite and refuses the other two.
enum class Contents { kEmpty, kSite, kOther, kUnreadable };

// An earlier site holds the mark and nothing but files korvex-html writes.
Contents contentsOf(int folder) {
    // Callers pass an O_PATH descriptor, which cannot list entries. Opening "." through it gives a
    // readable one, which closedir closes without touching the caller's.
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds.
        if (fd >= 0) ::close(fd);
        return Contents::kUnreadable;
    }
    bool any = false, other = false;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        any = true;
        struct stat status {};
        // The type is checked without following links, so a folder or link named topic-3.html also
        // makes the whole folder kOther.
        if (!isSiteFile(name) || fstatat(folder, e->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            other = true;
        }
    }
    closedir(dir);
    if (!any) return Contents::kEmpty;
    return !other && isMark(folder) ? Contents::kSite : Contents::kOther;
}

bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, and the caller builds its message from errno.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// This must accept every name an export writes; otherwise the next export would take its own site
// for a folder of the user's and refuse it.
bool isSiteFile(const std::string& name) {
    if (name == "index.html" || name == "preface.html" || name == "korvex.css" ||
        name == "korvex.js" || name == kSiteMark) {
        return true;
    }
    const std::string prefix = "topic-", suffix = ".html";
    // The size test requires at least one digit: "topic-.html" has exactly 6 + 5 characters and
    // fails. It also keeps the subtractions of the suffix length from wrapping below zero.
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

SiteFolder::~SiteFolder() {
    // abandon removes the folder through parent_, so parent_ is closed after it.
    abandon();
    if (parent_ >= 0) ::close(parent_);
}

bool SiteFolder::begin(const std::string& path, Problem& problem) {
    path_ = path;
    leaf_ = lastName(path);
    problem.file = path;
    if (leaf_.empty() || leaf_ == "." || leaf_ == "..") {
        problem.reason = "not a folder name the site can take";
        return false;
    }
    // Later steps work relative to this descriptor, so they stay in the same parent even if its
    // path is renamed meanwhile.
    parent_ = openFolder(folderPart(path));
    if (parent_ < 0) {
        problem.reason = reasonOf(errno);
        return false;
    }
    struct stat status {};
    // ENOENT here leaves standing_ at kNothing; any other error ends the call.
    if (fstatat(parent_, leaf_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            problem.reason = S_ISLNK(status.st_mode)
                                 ? "a link, not a site of korvex-html's; left as it is"
                                 : "not a folder; left as it is";
            return false;
        }
        int folder =
            ::openat(parent_, leaf_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        Contents contents = folder >= 0 ? contentsOf(folder) : Contents::kUnreadable;
        if (folder >= 0) ::close(folder);
        switch (contents) {
            case Contents::kEmpty:
                standing_ = Standing::kEmpty;
                break;
            case Contents::kSite:
                standing_ = Standing::kSite;
                break;
            case Contents::kOther:
                problem.reason = "a folder that is not a site of korvex-html's; left as it is";
                return false;
            case Contents::kUnreadable:
                problem.reason = "a folder that cannot be read; left as it is";
                return false;
        }
    } else if (errno != ENOENT) {
        problem.reason = reasonOf(errno);
        return false;
    }

    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // Process 4242 tries .korvex-html-4242-0.new, then -1.new and so on; only a name already
        // taken leads to another attempt.
        std::snprintf(newLeaf_, sizeof newLeaf_, ".korvex-html-%ld-%u.new",
                      static_cast<long>(getpid()), attempt);
        if (::mkdirat(parent_, newLeaf_, 0777) == 0) break;
        if (errno != EEXIST || attempt == 99) {
            problem.reason = "no new folder can be made beside it: " + reasonOf(errno);
            newLeaf_[0] = 0;
            return false;
        }
    }
    new_ = ::openat(parent_, newLeaf_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (new_ < 0) {
        problem.reason = "no new folder can be made beside it: " + reasonOf(errno);
        ::unlinkat(parent_, newLeaf_, AT_REMOVEDIR);
        newLeaf_[0] = 0;
        return false;
    }
    // Registered before the first file is written, so the cleanup knows the folder from then on.
    watchNewFolder(parent_, newLeaf_, new_);
    return write(kSiteMark, kMarkText, problem);
}

bool SiteFolder::write(const std::string& name, const std::string& bytes, Problem& problem) {
    // O_EXCL makes a second write of the same name fail instead of replacing the first.
    int fd =
        ::openat(new_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && writeAll(fd, bytes);
    int error = errno;
    // close can report a write error that came late. It counts only if the writing itself
    // succeeded, so the first error is the one shown.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) problem = {path_ + "/" + name, reasonOf(error)};
    return ok;
}

// On success by either way, the new site stands at leaf_ and the earlier one at newLeaf_, where
// commit removes it.
bool SiteFolder::exchange(Problem& problem) {
    if (renameWith(parent_, newLeaf_, parent_, leaf_.c_str(), RENAME_EXCHANGE) == 0) {
        // The earlier site now stands at the new folder's name; one that changed meanwhile
        // into something else goes back.
        int old = ::openat(parent_, newLeaf_, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool site = old >= 0 && contentsOf(old) == Contents::kSite;
        if (old >= 0) ::close(old);
        if (!site) {
            renameWith(parent_, newLeaf_, parent_, leaf_.c_str(), RENAME_EXCHANGE);
            problem.reason = "changed while the site was written; left as it is";
            return false;
        }
        return true;
    }
    if (errno != EINVAL) {
        problem.reason = reasonOf(errno);
        return false;
    }
    // No exchange on this file system: the earlier site steps aside for the new one.
    char aside[64];
    // Three renames stand in for the swap: leaf_ to aside, newLeaf_ to leaf_, aside to newLeaf_.
    // If the second fails, the first is undone.
    std::snprintf(aside, sizeof aside, ".korvex-html-%ld.old", static_cast<long>(getpid()));
    if (::renameat(parent_, leaf_.c_str(), parent_, aside) != 0) {
        problem.reason = reasonOf(errno);
        return false;
    }
    if (::renameat(parent_, newLeaf_, parent_, leaf_.c_str()) != 0) {
        problem.reason = reasonOf(errno);
        ::renameat(parent_, aside, parent_, leaf_.c_str());
        return false;
    }
    ::renameat(parent_, aside, parent_, newLeaf_);
    return true;
}

bool SiteFolder::commit(Problem& problem) {
    problem.file = path_;
    bool placed = false;
    switch (standing_) {
        case Standing::kNothing:
            // Without RENAME_NOREPLACE, a plain rename of a folder can still replace nothing more
            // than an empty folder.
            placed =
                renameWith(parent_, newLeaf_, parent_, leaf_.c_str(), RENAME_NOREPLACE) == 0 ||
                (errno == EINVAL && ::renameat(parent_, newLeaf_, parent_, leaf_.c_str()) == 0);
            if (!placed) {
                problem.reason = errno == EEXIST || errno == ENOTEMPTY
                                     ? "appeared while the site was written; left as it is"
                                     : reasonOf(errno);
            }
            break;
        case Standing::kEmpty:
            // The rename itself fails if the folder has gained entries since begin looked.
            placed = ::renameat(parent_, newLeaf_, parent_, leaf_.c_str()) == 0;
            if (!placed) {
                problem.reason = errno == EEXIST || errno == ENOTEMPTY
                                     ? "changed while the site was written; left as it is"
                                     : reasonOf(errno);
            }
            break;
        case Standing::kSite:
            placed = exchange(problem);
            if (placed) {
                // What stands at the new folder's name now is the earlier site.
                ::close(new_);
                // The old descriptor followed the new site to leaf_, so abandon would have emptied
                // that one; reopening by name reaches the earlier site.
                new_ = ::openat(parent_, newLeaf_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (new_ >= 0) {
                    watchNewFolder(parent_, newLeaf_, new_);
                    abandon();
                }
                newLeaf_[0] = 0;
                return true;
            }
            break;
    }
    if (placed) {
        // The descriptor now belongs to the site in place, which the cleanup must no longer
        // remove.
        watchNewFolder(-1, nullptr, -1);
        ::close(new_);
        new_ = -1;
        newLeaf_[0] = 0;
    }
    return placed;
}

void SiteFolder::abandon() {
    // Makes the call harmless after a commit or after a begin that made no folder.
    if (new_ < 0) return;
    removeFolder(parent_, newLeaf_, new_);
    // The watch ends before the descriptor closes, since its number may be reused for another
    // file.
    watchNewFolder(-1, nullptr, -1);
    ::close(new_);
    new_ = -1;
    newLeaf_[0] = 0;
}

}  // namespace html
