#pragma once
// Restyle after a dynamic change (hover, focus, media): the rules an element used are matched
// again, and an element whose answer changed is cascaded and computed afresh.

namespace lantra {

class TLantraElement;

// True when a used rule whose media guard holds now matches differently than when it applied.
bool NeedsRestyle(TLantraElement& Element);
// Restyles every element of the subtree that needs it; true when any did. Text runs answer at once.
bool RefreshDynamicStyles(TLantraElement& Element);

} // namespace lantra
