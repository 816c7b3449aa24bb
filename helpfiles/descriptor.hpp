#pragma once

// A file descriptor whose "none" is all zero bits. An object that holds one beside buffers is
// then zero as a whole before it opens anything, so one with static storage lies in
// zero-initialised memory (.bss): its pages are never read in from the program's file at
// start, and only those the run touches are ever mapped.
namespace helpfiles {

class Descriptor {
  public:
    int get() const { return stored_ - 1; }  // -1 when none
    void set(int fd) { stored_ = fd < 0 ? 0 : fd + 1; }
    bool isOpen() const { return stored_ > 0; }

  private:
    int stored_ = 0;  // the descriptor plus one
};

}  // namespace helpfiles
