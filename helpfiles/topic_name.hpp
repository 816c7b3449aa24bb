#pragma once

// A topic name from an index tag read: the text after "{" up to the first "}" or the end of
// the read, every blank as "_", moved to begin where the "{" was. The builder names its
// entries and the checker its topics by this.
namespace helpfiles {

void formTopicName(char* read);

}  // namespace helpfiles
