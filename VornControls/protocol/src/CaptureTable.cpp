/*
 * Sizes capture storage: a negative row count or length becomes zero, and sizing a row replaces
 * its samples with zeros.
 */
#include "VornControls/protocol/CaptureTable.h"

namespace vm::vorn {

CaptureTable::CaptureTable(int rows) : m_rows(static_cast<std::size_t>(rows > 0 ? rows : 0)) {}

void CaptureTable::SizeRow(int row, int length) {
    std::vector<float>& samples = m_rows[static_cast<std::size_t>(row)].samples;
    samples.assign(static_cast<std::size_t>(length > 0 ? length : 0), 0.0f);
}

}  // namespace vm::vorn
