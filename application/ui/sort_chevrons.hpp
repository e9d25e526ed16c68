#pragma once

class QHeaderView;

namespace velloran::ui {

// Draws the sort indicator of a table's header as the platform does, after the order the rows
// are shown in: a chevron pointing up while the column sorts ascending (smallest, oldest or
// A first), down while it sorts descending.
void useSortChevrons(QHeaderView* header);

}  // namespace velloran::ui
