#include "html/site_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "html/ending_cleanup.hpp"
#include "html/site_export.hpp"

namespace html {

namespace {

constexpr const char* kMarkText =
    "This folder is a website written by korvex-html; its next export replaces it whole.\n";
// The sentence and its record line: "files", the count and two 16-digit hashes.
constexpr std::size_t kMarkSize = 160;

std::string reasonOf(int error) {
    return std::strerror(error);
}

// renameat2 where the system has it; EINVAL where it lacks a flag.
int renameWith(int from, const char* fromName, int to, const char* toName, unsigned flags) {
    if (withoutRenameFlagsSeam && flags != 0) {
        errno = EINVAL;
        return -1;
    }
    int result = ::renameat2(from, fromName, to, toName, flags);
    if (result != 0 && errno == ENOSYS) errno = EINVAL;
    return result;
}

// A name beside DIR that no other user can foresee and take first: ".korvex-html-" and eight
// random characters, then `suffix`.
bool randomLeaf(char (&leaf)[kWatchedLeafSize], const char* suffix) {
    static constexpr char kCharacters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    unsigned char bytes[8];
    ssize_t got = 0;
    while ((got = getrandom(bytes, sizeof bytes, 0)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof bytes)) return false;
    char random[sizeof bytes + 1] = {};
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        random[i] = kCharacters[bytes[i] & 63];
    std::snprintf(leaf, sizeof leaf, ".korvex-html-%s.%s", random, suffix);
    return true;
}

// The files of an export written before the mark held its record of them.
bool isEarlierVersionFile(std::string_view name) {
    if (name == "index.html" || name == "preface.html" || name == "korvex.css" ||
        name == "korvex.js") {
        return true;
    }
    constexpr std::string_view prefix = "topic-", suffix = ".html";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    std::string_view number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return number.find_first_not_of("0123456789") == std::string_view::npos;
}

// The mark's text for a site of `files`: the sentence, then the record of its files.
int markText(const SiteFiles& files, char (&text)[kMarkSize]) {
    return std::snprintf(text, sizeof text, "%sfiles %llu %016llx %016llx\n", kMarkText,
                         static_cast<unsigned long long>(files.count),
                         static_cast<unsigned long long>(files.hashXor),
                         static_cast<unsigned long long>(files.mixedSum));
}

// kChangedSite: a site's mark whose record is not what the folder holds, files added to an
// earlier export or taken from it.
enum class Contents { kEmpty, kSite, kChangedSite, kOther, kUnreadable };

// An earlier site holds its mark and exactly the files the mark records (an export of an
// earlier version: the sentence alone, and only the files that version wrote). Allocates
// nothing through new: it runs while the ending signals are held, between the renames.
Contents contentsOf(int folder) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) ::close(fd);
        return Contents::kUnreadable;
    }
    bool any = false, other = false, earlierVersion = true;
    SiteFiles files;
    while (const dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        any = true;
        struct stat status {};
        if (fstatat(folder, e->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            other = true;
            break;
        }
        if (name == kSiteMark) continue;
        files.add(name);
        earlierVersion = earlierVersion && isEarlierVersionFile(name);
    }
    closedir(dir);
    if (!any) return Contents::kEmpty;
    if (other) return Contents::kOther;

    char mark[kMarkSize + 1];
    fd = ::openat(folder, kSiteMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Contents::kOther;
    ssize_t n = ::read(fd, mark, sizeof mark);
    ::close(fd);
    if (n < 0) return Contents::kOther;
    std::string_view held(mark, static_cast<std::size_t>(n));
    char expected[kMarkSize];
    int length = markText(files, expected);
    bool site =
        (earlierVersion && held == kMarkText) ||
        (length > 0 && held == std::string_view(expected, static_cast<std::size_t>(length)));
    if (site) return Contents::kSite;
    return held.starts_with(kMarkText) ? Contents::kChangedSite : Contents::kOther;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void SiteFiles::add(std::string_view name) {
    // FNV-1a, then the mixing of splitmix64 for the sum, so that no two small changes of the
    // set of names cancel out in both figures
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    std::uint64_t mixed = hash + 0x9e3779b97f4a7c15ull;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebull;
    mixed ^= mixed >> 31;
    ++count;
    hashXor ^= hash;
    mixedSum += mixed;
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
    parent_ = openFolder(folderPart(path));
    if (parent_ < 0) {
        problem.reason = reasonOf(errno);
        return false;
    }
    struct stat status {};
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
                // Taken only where it can also be removed, so that no earlier site stays
                // beside the new one.
                if (faccessat(parent_, leaf_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                    problem.reason = "an earlier site that cannot be removed (" + reasonOf(errno) +
                                     "); left as it is";
                    return false;
                }
                standing_ = Standing::kSite;
                break;
            case Contents::kChangedSite:
                problem.reason =
                    "a site of korvex-html's with files added or taken away since; left as it is";
                return false;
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

    int error = 0;
    {
        // Made and watched in one step, so that no signal leaves it behind.
        EndingSignalsHeld held;
        for (unsigned attempt = 0; attempt < 100 && beside_ < 0; ++attempt) {
            if (!randomLeaf(besideLeaf_, "new")) break;
            if (::mkdirat(parent_, besideLeaf_, 0777) != 0) {
                if (errno != EEXIST) break;
                continue;
            }
            beside_ =
                ::openat(parent_, besideLeaf_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (beside_ < 0) {
                error = errno;
                ::unlinkat(parent_, besideLeaf_, AT_REMOVEDIR);
                errno = error;
                break;
            }
            watchSiteFolder(parent_, besideLeaf_, beside_);
        }
        error = errno;
    }
    if (beside_ < 0) {
        problem.reason = "no new folder can be made beside it: " + reasonOf(error);
        besideLeaf_[0] = 0;
        return false;
    }
    return true;
}

bool SiteFolder::write(const std::string& name, std::string_view bytes, Problem& problem) {
    int fd =
        ::openat(beside_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = fd >= 0 && writeAll(fd, bytes);
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) problem = {path_ + "/" + name, reasonOf(error)};
    if (ok) files_.add(name);
    return ok;
}

// Over nothing or an empty folder: one rename, after which nothing is korvex-html's to remove.
bool SiteFolder::placeNew(Problem& problem) {
    bool placed = false;
    int error = 0;
    {
        EndingSignalsHeld held;
        if (standing_ == Standing::kNothing) {
            placed =
                renameWith(parent_, besideLeaf_, parent_, leaf_.c_str(), RENAME_NOREPLACE) == 0 ||
                (errno == EINVAL && ::renameat(parent_, besideLeaf_, parent_, leaf_.c_str()) == 0);
        } else {
            placed = ::renameat(parent_, besideLeaf_, parent_, leaf_.c_str()) == 0;
        }
        error = errno;
        if (placed) forgetSiteFolder();
    }
    if (!placed) {
        bool taken = error == EEXIST || error == ENOTEMPTY;
        problem.reason = !taken ? reasonOf(error)
                         : standing_ == Standing::kNothing
                             ? "appeared while the site was written; left as it is"
                             : "changed while the site was written; left as it is";
        return false;
    }
    ::close(beside_);
    beside_ = -1;
    besideLeaf_[0] = 0;
    return true;
}

// What stood at DIR back there, the new folder beside it again.
bool SiteFolder::putBack(bool exchanged) {
    return exchanged
               ? renameWith(parent_, besideLeaf_, parent_, leaf_.c_str(), RENAME_EXCHANGE) == 0
               : ::renameat(parent_, aside_, parent_, leaf_.c_str()) == 0;
}

// The new site and what stood at DIR change places, and what now stands beside DIR becomes
// the folder to remove, only once it is checked to be the earlier site; anything else goes
// back untouched. Runs with the ending signals held, and allocates nothing through new.
SiteFolder::Swap SiteFolder::swapWithEarlier(int& error) {
    bool exchanged = renameWith(parent_, besideLeaf_, parent_, leaf_.c_str(), RENAME_EXCHANGE) == 0;
    if (!exchanged) {
        // No exchange on this file system: what stands at DIR steps aside first.
        if (errno != EINVAL || !randomLeaf(aside_, "old") ||
            ::renameat(parent_, leaf_.c_str(), parent_, aside_) != 0) {
            error = errno;
            return Swap::kFailed;
        }
    }
    const char* earlierLeaf = exchanged ? besideLeaf_ : aside_;
    int earlier = ::openat(parent_, earlierLeaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool site = earlier >= 0 && contentsOf(earlier) == Contents::kSite;
    if (site && !exchanged && ::renameat(parent_, besideLeaf_, parent_, leaf_.c_str()) != 0) {
        error = errno;
        site = false;
    }
    if (!site) {
        if (earlier >= 0) ::close(earlier);
        if (!putBack(exchanged) && exchanged) {
            // The new site stays at DIR, and what was not checked beside it: nothing goes.
            forgetSiteFolder();
            ::close(beside_);
            beside_ = -1;
        }
        return error != 0 ? Swap::kFailed : Swap::kChanged;
    }
    watchSiteFolder(parent_, earlierLeaf, earlier);
    ::close(beside_);
    beside_ = earlier;
    std::memmove(besideLeaf_, earlierLeaf, std::strlen(earlierLeaf) + 1);
    return Swap::kSwapped;
}

bool SiteFolder::replaceEarlier(Problem& problem) {
    int error = 0;
    Swap swap = Swap::kFailed;
    {
        EndingSignalsHeld held;
        swap = swapWithEarlier(error);
    }
    if (swap == Swap::kSwapped) return true;
    if (swap == Swap::kChanged) {
        problem.reason = "changed while the site was written; left as it is";
        passStep(ExportStep::kEarlierPutBack);
    } else {
        problem.reason = reasonOf(error);
    }
    return false;
}

bool SiteFolder::commit(Problem& problem) {
    // The mark last, with the record of every file written before it.
    char mark[kMarkSize];
    int length = markText(files_, mark);
    if (length <= 0 ||
        !write(kSiteMark, std::string_view(mark, static_cast<std::size_t>(length)), problem)) {
        return false;
    }
    problem.file = path_;
    passStep(ExportStep::kSiteWritten);
    if (standing_ == Standing::kSite ? !replaceEarlier(problem) : !placeNew(problem)) {
        return false;
    }
    passStep(ExportStep::kSitePlaced);
    std::string earlier = besideLeaf_;
    if (!abandon()) {  // the earlier site, where there was one
        problem.reason =
            "the new site is in place, but the earlier one could not be removed: "
            "it stays beside it as " +
            earlier;
        return false;
    }
    passStep(ExportStep::kSiteDone);
    return true;
}

bool SiteFolder::abandon() {
    if (beside_ < 0) return true;
    bool removed = removeFolder(parent_, besideLeaf_, beside_);
    {
        EndingSignalsHeld held;
        forgetSiteFolder();
    }
    ::close(beside_);
    beside_ = -1;
    besideLeaf_[0] = 0;
    return removed;
}

}  // namespace html
