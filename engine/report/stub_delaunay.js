// Debian ships no d3-delaunay; only Vega's voronoi transform uses it, and
// the report draws none.
export class Delaunay {
  static from() {
    throw new Error("the report's Vega bundle has no voronoi transform");
  }
}
