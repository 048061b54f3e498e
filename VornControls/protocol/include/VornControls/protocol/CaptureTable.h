#pragma once
// Rows of captured samples: one per capture channel, or one per column derived from them. Each row
// keeps the axis it belongs to and its capture mode (channel rows) or derived kind (derived rows).
#include <cstdint>
#include <vector>

namespace vm::vorn {

class CaptureTable {
public:
    static constexpr int kDefaultRows = 9;

    // Every row empty, every axis and mode 0.
    explicit CaptureTable(int rows = kDefaultRows);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // Discards the row's samples and makes room for length samples (all 0).
    void SizeRow(int row, int length);
    int RowLength(int row) const { return static_cast<int>(m_rows[static_cast<std::size_t>(row)].samples.size()); }
    float* Samples(int row) { return m_rows[static_cast<std::size_t>(row)].samples.data(); }
    const float* Samples(int row) const { return m_rows[static_cast<std::size_t>(row)].samples.data(); }

    int16_t Axis(int row) const { return m_rows[static_cast<std::size_t>(row)].axis; }
    void SetAxis(int row, int16_t axis) { m_rows[static_cast<std::size_t>(row)].axis = axis; }
    // The capture mode of a channel row, or the kind of a derived row.
    int16_t Mode(int row) const { return m_rows[static_cast<std::size_t>(row)].mode; }
    void SetMode(int row, int16_t mode) { m_rows[static_cast<std::size_t>(row)].mode = mode; }

private:
    struct Row {
        std::vector<float> samples;
        int16_t axis = 0;
        int16_t mode = 0;
    };
    std::vector<Row> m_rows;
};

}  // namespace vm::vorn
