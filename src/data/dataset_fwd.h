#pragma once

// The data set classes by name, for headers that only pass them around.
namespace noravik::data {
class TDBFDataSet;
class TDataSource;
}  // namespace noravik::data
