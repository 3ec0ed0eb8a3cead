// Debian ships no d3-geo-projection; only Vega's extra map projections use
// it, and the report draws no map.
export const geoMollweide = () => {
  throw new Error("the report's Vega bundle has no Mollweide projection");
};
