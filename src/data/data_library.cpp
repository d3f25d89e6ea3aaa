// The data library: data sets over tables, grids, saved views, installer, normaliser and re-index.
namespace noravik::data {}
