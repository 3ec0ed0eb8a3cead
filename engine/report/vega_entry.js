// esbuild's entry: all of Vega as the one global `vega` of the report page.
export * from "vega";
