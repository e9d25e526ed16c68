// Demonstration mode (VELLORAN_MOCK): a scan and a browse show fixed sample content instead
// of running the agent.

#include "app_state.hpp"

namespace velloran {

// Left empty on purpose until the sample content arrives: rescan() already calls it in
// demonstration mode, after its usual reset, in place of the agent run. The samples set the
// volume's totals, full access, the sample categories with their selection, and then the
// ready phase.
void AppState::loadMockData() {}

// Left without listings until the sample content arrives: browse() already calls it in
// demonstration mode, after its usual reset, in place of the agent run. Until then the
// listing stays empty, but the browse ends, so the page never waits for an agent that was
// never started.
void AppState::loadMockBrowse(const std::string& /*path*/) { setBrowseLoading(false); }

}  // namespace velloran
