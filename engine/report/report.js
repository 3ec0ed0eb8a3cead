// The report page's own script. It reads the run's data from the page (the
// JSON of #report-data), fills the tables, builds one Vega chart definition per
// chart and lets Vega draw it. Every text from the input is set as text or
// handed to Vega as data, never as markup or as part of an expression.
//
// When it is done, #report-status holds one line per chart, "chart NAME
// marks N" (the data marks Vega drew) or "chart NAME not-applicable" (the
// run had no such phase), after a bootstrap "errorbars NAME N" (the interval
// rules a chart drew), a line "error ..." for every error and warning the
// page caught, then "done". The browser tests read those lines.
(function () {
  "use strict";

  const statusElement = document.getElementById("report-status");
  const statusLines = [];
  const errors = [];
  let finished = false;
  function showStatus() {
    const lines = statusLines.concat(errors.map((e) => "error " + e));
    if (finished) lines.push("done");
    statusElement.textContent = lines.join("\n");
  }
  function fail(message) {
    errors.push(String(message).replace(/\s+/g, " "));
    showStatus();
  }
  window.addEventListener("error", (event) => fail(event.message));
  window.addEventListener("unhandledrejection", (event) =>
    fail(event.reason && event.reason.message ? event.reason.message : event.reason));
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    fail(args.join(" "));
    consoleError(...args);
  };

  const data = JSON.parse(document.getElementById("report-data").textContent);
  const names = data.names;
  const n = data.columns;
  // The bootstrap's intervals (--bootstrap), or null.
  const bootstrap = data.bootstrap || null;

  // ---- helpers --------------------------------------------------------

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }
  function clamp(value, low, high) {
    return Math.max(low, Math.min(high, value));
  }
  // A number as the tooltips show it: the shortest text that reads back to
  // the same double, as the result files write it.
  // A measure without a value (--undefined nan) is null in the data.
  function exact(value) {
    return value === null ? "NaN" : String(value);
  }
  function short(value) {
    if (value === null) return "NaN";
    if (value === 0) return "0";
    return Math.abs(value) >= 1e-3 && Math.abs(value) < 1e6 ? Number(value.toPrecision(4)).toString()
                                                            : value.toPrecision(3);
  }

  // A button that downloads `header` and the rows that `rows()` makes as an
  // RFC 4180 CSV file, built only when clicked.
  function csvField(value) {
    const text = String(value);
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }
  // The button goes at the end of `container`, or right after it when
  // `after` is set.
  function addCsvButton(container, fileName, header, rows, after) {
    const button = element("button", "Download " + fileName, "csv");
    button.type = "button";
    button.addEventListener("click", () => {
      const lines = [header.map(csvField).join(",")];
      for (const row of rows()) lines.push(row.map(csvField).join(","));
      const blob = new Blob([lines.join("\r\n") + "\r\n"], { type: "text/csv;charset=utf-8" });
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = fileName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    });
    if (after) {
      container.after(button);
    } else {
      container.appendChild(button);
    }
  }

  function notApplicable(section, charts, reason) {
    const body = document.getElementById(section + "-body");
    body.replaceChildren(element("p", "Not computed: " + reason + ".", "missing"));
    for (const chart of charts) statusLines.push("chart " + chart + " not-applicable");
  }

  // Vega's log, kept with the page's errors: a warning means a chart is not
  // what it should be.
  function viewLogger(chart) {
    let level = vega.Warn;
    const logger = {
      level(value) {
        if (arguments.length === 0) return level;
        level = value;
        return logger;
      },
      error(...args) {
        fail(chart + ": " + args.join(" "));
        return logger;
      },
      warn(...args) {
        fail(chart + " (warning): " + args.join(" "));
        return logger;
      },
      info() {
        return logger;
      },
      debug() {
        return logger;
      },
    };
    return logger;
  }

  // The data marks of a scenegraph: the items of every mark that is not a
  // group, an axis or a legend.
  function countMarks(scene) {
    let count = 0;
    if (scene.marktype === "group") {
      for (const item of scene.items || []) {
        for (const child of item.items || []) count += countMarks(child);
      }
    } else if (scene.role === "mark") {
      count += (scene.items || []).length;
    }
    return count;
  }

  // The items of the marks whose names start with `prefix`.
  function countNamed(scene, prefix) {
    let count = scene.name && scene.name.startsWith(prefix) ? (scene.items || []).length : 0;
    if (scene.marktype === "group") {
      for (const item of scene.items || []) {
        for (const child of item.items || []) count += countNamed(child, prefix);
      }
    }
    return count;
  }

  const charts = [];
  // `errorbars`: the chart draws intervals, as marks named "errorbar_...".
  function chart(name, containerId, definition, renderer, errorbars) {
    charts.push({ name, containerId, definition, renderer: renderer || "svg", errorbars: errorbars === true });
  }

  // The names as a Vega signal, so that expressions look them up by index
  // and no name ever becomes part of an expression's source.
  function namesSignal() {
    return { name: "names", value: names };
  }
  const tooltipStyle = { fontSize: 11 };

  // An interval as the tables show it; "NaN" where no replicate has a value.
  function intervalText(lower, upper, format) {
    return lower === null || upper === null ? "NaN" : format(lower) + " to " + format(upper);
  }

  // ---- summary --------------------------------------------------------

  function summarySection() {
    document.title = "infodiv report: " + data.input;
    document.getElementById("subtitle").textContent = data.input;
    const facts = document.getElementById("facts");
    function fact(term, value) {
      facts.appendChild(element("dt", term));
      facts.appendChild(element("dd", value));
    }
    fact("Input", data.input);
    fact("Shape", data.rows + " rows × " + n + " columns" + (data.named ? " (named)" : ""));
    fact("Mode", data.mode === "fast" ? "fast (closed forms)" : "exact");
    fact("Phases", data.only === "both" ? "triples and columns" : data.only + " only");
    fact("Threads", data.threads === 0 ? "every core" : String(data.threads));
    fact("Result files", data.format);
    fact("Row similarity", data.similarity === null ? "the cosine of the rows (computed from the table)"
                                                    : "given: " + data.similarity + " (--similarity)");
    fact("Run time", short(data.seconds) + " s (reading the input, the phases run, writing the result files)");
    if (data.triples) fact("Triples", String(data.triples.count));
    if (bootstrap) {
      fact("Intervals", "bootstrap percentile intervals at level " + exact(bootstrap.level) + ": " +
           bootstrap.replicates + " replicates (--bootstrap), resampling " +
           (bootstrap.resample === "rows" ? "the rows with replacement (--resample rows)"
                                          : "each column's counts, multinomial (--resample counts)") +
           ", seed " + bootstrap.seed + "; the intervals of columns_ci and triples_ci");
    }
    const filters = [];
    if (data.top > 0) filters.push("--top " + data.top);
    if (data.min_abs_interaction !== null) filters.push("--min-abs-interaction " + exact(data.min_abs_interaction));
    if (filters.length > 0) {
      document.getElementById("filter-note").textContent =
        "The triple file keeps fewer triples (" + filters.join(", ") + "); the charts and tables of this " +
        "report count every triple of the walk.";
    }
    const nameList = document.getElementById("column-names");
    for (const name of names) nameList.appendChild(element("li", name));
  }

  // ---- columns --------------------------------------------------------

  // The column fields in their files' order, with the report's labels.
  const columnFields = data.column_fields.map((field) => [field.name, field.label]);
  // One row per column: its fields, its balance and its rank, most diverse
  // first (of equal measure, input order).
  function columnRows() {
    const values = data.column_values;
    const rows = [];
    for (let c = 0; c < n; ++c) {
      const row = { index: c };
      for (const [field] of columnFields) row[field] = values[field][c];
      if (bootstrap && bootstrap.columns) {
        for (const [field] of columnFields) {
          row[field + "_lower"] = bootstrap.columns[field].lower[c] ?? null;
          row[field + "_upper"] = bootstrap.columns[field].upper[c] ?? null;
        }
      }
      row.balance = 1 - row.gini;
      rows.push(row);
    }
    // A column with a measure without a value stays in the table, after
    // the others, and out of the charts (chartedRows).
    const ranked = rows.filter(charted).sort((a, b) => b.combined - a.combined || a.index - b.index)
      .concat(rows.filter((row) => !charted(row)));
    ranked.forEach((row, rank) => (row.rank = rank));
    return rows;
  }

  function charted(row) {
    return columnFields.every(([field]) => row[field] !== null);
  }

  // The rows that the charts draw: those with a value for every measure. The
  // others are counted in a line above the table.
  function chartedRows(rows) {
    const shown = rows.filter(charted);
    const left = rows.length - shown.length;
    if (left > 0) {
      document.getElementById("columns-body").prepend(element("p",
        left + (left === 1 ? " column is" : " columns are") + " left out of the charts: " +
        (left === 1 ? "it has" : "each has") + " a measure without a value (NaN in the table)", "left-out"));
    }
    return shown;
  }

  // Every measure of every column, in rank order; after a bootstrap each
  // cell's tooltip and the CSV file hold its interval too.
  function columnTable(rows) {
    const intervals = bootstrap !== null && bootstrap.columns !== null;
    const ranked = rows.slice().sort((a, b) => a.rank - b.rank);
    const table = document.getElementById("column-table");
    const head = table.createTHead().insertRow();
    head.appendChild(element("th", "#"));
    head.appendChild(element("th", "column", "name"));
    for (const [, label] of columnFields) head.appendChild(element("th", label));
    const body = table.createTBody();
    for (const row of ranked) {
      const tr = body.insertRow();
      tr.appendChild(element("td", String(row.rank + 1)));
      tr.appendChild(element("td", names[row.index], "name"));
      for (const [field] of columnFields) {
        const cell = element("td", short(row[field]));
        cell.title = exact(row[field]);
        if (intervals) cell.title += "; interval " + intervalText(row[field + "_lower"], row[field + "_upper"], exact);
        tr.appendChild(cell);
      }
    }
    const csvFields = intervals ? columnFields.flatMap(([field]) => [field, field + "_lower", field + "_upper"])
                                : columnFields.map(([field]) => field);
    addCsvButton(document.getElementById("columns-body"), "columns.csv", ["rank", "column"].concat(csvFields),
                 () => ranked.map((row) => [row.rank + 1, names[row.index]].concat(csvFields.map((f) => row[f]))));
  }

  // The measures side by side, one panel each, the columns in rank order;
  // after a bootstrap each bar carries its interval as a rule from lower to
  // upper (capped where the bars are tall enough), none where it has no value.
  function diversityChart(rows) {
    const panels = data.column_fields.filter((field) => field.charted).map((field) => [field.name, field.label]);
    const intervals = bootstrap !== null && bootstrap.columns !== null;
    const band = clamp(Math.floor(720 / rows.length), 3, 18);
    const panelWidth = 112;
    const gap = 30;
    const tooltip = "{'column': names[datum.index], 'rank': datum.rank + 1" +
      panels.map(([field, label]) => ", " + JSON.stringify(label) + ": datum." + field +
        (intervals ? ", " + JSON.stringify(label + " interval") + ": [datum." + field + "_lower, datum." + field +
                     "_upper]" : "")).join("") + "}";
    const intervalData = intervals ? panels.map(([field]) => ({
      name: "interval_" + field, source: "rows",
      transform: [{ type: "filter", expr: `isValid(datum.${field}_lower) && isValid(datum.${field}_upper)` }],
    })) : [];
    const intervalMarks = (field) => {
      if (!intervals) return [];
      const cap = (bound) => ({
        type: "rule", name: "errorcap" + bound + "_" + field, from: { data: "interval_" + field },
        encode: { enter: { x: { scale: "x", field: field + bound }, y: { scale: "y", field: "index", band: 0.2 },
                           y2: { scale: "y", field: "index", band: 0.8 }, stroke: { value: "#222" } } },
      });
      return [{
        type: "rule", name: "errorbar_" + field, from: { data: "interval_" + field },
        encode: { enter: { x: { scale: "x", field: field + "_lower" }, x2: { scale: "x", field: field + "_upper" },
                           y: { scale: "y", field: "index", band: 0.5 }, stroke: { value: "#222" },
                           strokeWidth: { value: band >= 9 ? 1.5 : 1 }, tooltip: { signal: tooltip } } },
      }].concat(band >= 9 ? [cap("_lower"), cap("_upper")] : []);
    };
    if (intervals) {
      document.getElementById("chart-diversity").before(element("p",
        "The black rules are the bootstrap's percentile intervals at level " + exact(bootstrap.level) +
        " (columns_ci); a bar without one has no interval (no replicate with a value).", "note"));
    }
    chart("diversity", "chart-diversity", {
      width: panels.length * (panelWidth + gap) - gap,
      height: rows.length * band,
      padding: 5,
      signals: [namesSignal()],
      data: [{ name: "rows", values: rows }].concat(intervalData),
      scales: [{
        name: "y", type: "band", range: "height", paddingInner: 0.15,
        domain: { data: "rows", field: "index", sort: { field: "rank", op: "min" } },
      }],
      axes: [{
        orient: "left", scale: "y", labels: band >= 9, ticks: band >= 9, labelLimit: 160,
        title: band >= 9 ? undefined : "columns by rank (" + rows.length + ")",
        encode: { labels: { update: { text: { signal: "names[datum.value]" } } } },
      }],
      marks: panels.map(([field, label], p) => ({
        type: "group",
        encode: { enter: { x: { value: p * (panelWidth + gap) }, width: { value: panelWidth },
                           height: { signal: "height" } } },
        scales: [{ name: "x", type: "linear", range: [0, panelWidth], nice: true, zero: true,
                   domain: intervals ? { data: "rows", fields: [field, field + "_lower", field + "_upper"] }
                                     : { data: "rows", field } }],
        axes: [{ orient: "top", scale: "x", title: label, tickCount: 3, labelOverlap: true, labelFlush: true,
                 grid: true, gridOpacity: 0.4 }],
        marks: [{
          type: "rect", from: { data: "rows" },
          encode: {
            enter: {
              y: { scale: "y", field: "index" }, height: { scale: "y", band: 1 },
              x: { scale: "x", value: 0 }, x2: { scale: "x", field },
              fill: { value: "#4c78a8" }, tooltip: { signal: tooltip },
            },
            hover: { fill: { value: "#f58518" } },
            update: { fill: { value: "#4c78a8" } },
          },
        }].concat(intervalMarks(field)),
      })),
    }, undefined, intervals);
  }

  // Variety, balance and disparity of each column.
  function aspectsChart(rows) {
    chart("aspects", "chart-aspects", {
      width: 520, height: 360, padding: 5,
      signals: [namesSignal()],
      data: [{ name: "rows", values: rows }],
      scales: [
        { name: "x", type: "linear", domain: { data: "rows", field: "positive_share" }, range: "width", nice: true,
          zero: false, padding: 12 },
        { name: "y", type: "linear", domain: { data: "rows", field: "balance" }, range: "height", nice: true,
          zero: false, padding: 12 },
        { name: "colour", type: "linear", domain: { data: "rows", field: "mean_disparity" },
          range: { scheme: "viridis" } },
        { name: "size", type: "linear", domain: { data: "rows", field: "mean_disparity" }, range: [30, 260],
          zero: false },
      ],
      axes: [
        { orient: "bottom", scale: "x", title: "variety: share of rows with a positive cell", grid: true,
          gridOpacity: 0.4 },
        { orient: "left", scale: "y", title: "balance: 1 − Gini", grid: true, gridOpacity: 0.4 },
      ],
      legends: [{ fill: "colour", title: "mean disparity", gradientLength: 200 }],
      marks: [{
        type: "symbol", from: { data: "rows" },
        encode: {
          enter: {
            x: { scale: "x", field: "positive_share" }, y: { scale: "y", field: "balance" },
            fill: { scale: "colour", field: "mean_disparity" }, size: { scale: "size", field: "mean_disparity" },
            stroke: { value: "#333" }, strokeWidth: { value: 0.5 }, fillOpacity: { value: 0.85 },
            tooltip: { signal: "{'column': names[datum.index], 'variety (positive share)': datum.positive_share, " +
                               "'balance (1 − Gini)': datum.balance, 'Gini': datum.gini, " +
                               "'mean disparity': datum.mean_disparity, 'combined': datum.combined}" },
          },
        },
      }],
    });
  }

  // Lorenz curves: the three most and the three least equal columns in
  // colour, every other one in grey when asked for.
  function lorenzChart(rows) {
    const values = data.column_values;
    const points = values.lorenz_points;
    const byGini = rows.slice().sort((a, b) => a.gini - b.gini || a.index - b.index);
    const highlighted = new Set(byGini.slice(0, 3).concat(byGini.slice(-3)).map((row) => row.index));
    const curve = [];
    for (const { index: c } of rows) {
      for (let q = 0; q < points; ++q) {
        curve.push({ c, p: q / (points - 1), l: values.lorenz[c * points + q], h: highlighted.has(c) });
      }
    }
    const lorenzTooltip = "{'column': names[datum.c], 'share of rows': datum.p, 'share of the sum': datum.l}";
    const lorenzLines = (name, stroke, width) => ({
      type: "group",
      from: { facet: { name: name + "_line", data: name, groupby: "c" } },
      marks: [{
        type: "line", from: { data: name + "_line" },
        encode: {
          enter: { x: { scale: "x", field: "p" }, y: { scale: "y", field: "l" }, stroke,
                   strokeWidth: { value: width }, tooltip: { signal: lorenzTooltip } },
        },
      }],
    });
    chart("lorenz", "chart-lorenz", {
      width: 520, height: 420, padding: 5,
      signals: [namesSignal(), {
        name: "every_column", value: false,
        bind: { input: "checkbox", name: "Draw every column (" + rows.length + ") " },
      }],
      data: [
        { name: "curve", values: curve },
        { name: "others", source: "curve", transform: [{ type: "filter", expr: "every_column && !datum.h" }] },
        { name: "chosen", source: "curve", transform: [{ type: "filter", expr: "datum.h" }] },
      ],
      scales: [
        { name: "x", type: "linear", domain: [0, 1], range: "width" },
        { name: "y", type: "linear", domain: { data: "curve", field: "l" }, range: "height", nice: true,
          zero: true },
        { name: "colour", type: "ordinal", domain: Array.from(highlighted), range: { scheme: "category10" } },
      ],
      axes: [
        { orient: "bottom", scale: "x", title: "share of rows, smallest cells first", grid: true,
          gridOpacity: 0.4 },
        { orient: "left", scale: "y", title: "share of the column's sum", grid: true, gridOpacity: 0.4 },
      ],
      legends: [{
        stroke: "colour", title: "column (Gini)", symbolType: "stroke", labelLimit: 220,
        encode: { labels: { update: { text: { signal: "names[datum.value]" } } } },
      }],
      marks: [
        { type: "rule", encode: { enter: { x: { scale: "x", value: 0 }, y: { scale: "y", value: 0 },
                                           x2: { scale: "x", value: 1 }, y2: { scale: "y", value: 1 },
                                           stroke: { value: "#999" }, strokeDash: { value: [4, 4] } } } },
        lorenzLines("others", { value: "#c8c8c8" }, 1),
        lorenzLines("chosen", { scale: "colour", field: "c" }, 2),
      ],
    });
    addCsvButton(document.getElementById("lorenz-body"), "lorenz.csv", ["column", "share_of_rows", "share_of_sum"],
                 () => curve.map((point) => [names[point.c], point.p, point.l]));
  }

  // ---- profiles -------------------------------------------------------

  // Diversity profiles: each column's Hill number against the order q, the
  // similarity-sensitive one or the naive one as chosen. The three most and
  // the three least diverse columns (by the chosen number at q = 1, or at the
  // first order when 1 is not listed) in colour, every other one in grey
  // when asked for. A column without numbers (NaN) is left out, and counted.
  function profileChart(profiles) {
    const orders = profiles.orders.map((q) => (q === null ? "∞" : String(q)));
    const k = orders.length;
    const kept = [];
    for (let c = 0; c < n; ++c) {
      let complete = true;
      for (let i = 0; i < k; ++i) {
        if (profiles.hill[c * k + i] === null || profiles.hill_similarity[c * k + i] === null) complete = false;
      }
      if (complete) kept.push(c);
    }
    const left = n - kept.length;
    if (left > 0) {
      document.getElementById("profiles-body").prepend(element("p",
        left + (left === 1 ? " column is" : " columns are") + " left out of the chart: its numbers have no " +
        "value (a total of 0; NaN in profiles.tsv)", "left-out"));
    }
    const one = profiles.orders.indexOf(1);
    const at = one >= 0 ? one : 0;
    const ranks = {};
    for (const field of ["hill", "hill_similarity"]) {
      const ranked = kept.slice().sort((a, b) => profiles[field][a * k + at] - profiles[field][b * k + at] || a - b);
      ranks[field] = ranked.slice(0, 3).concat(ranked.slice(-3));
    }
    const points = [];
    for (const c of kept) {
      for (let i = 0; i < k; ++i) {
        points.push({ c, i, q: orders[i], s: profiles.hill_similarity[c * k + i], h: profiles.hill[c * k + i],
                      hs: ranks.hill_similarity.includes(c), hh: ranks.hill.includes(c) });
      }
    }
    // Each number on its own scale: the naive ones reach the richness, the
    // similarity-sensitive ones often stay near 1.
    const extent = (key) => [Math.min(...points.map((p) => p[key])), Math.max(...points.map((p) => p[key]))];
    const value = "measure === 'hill' ? datum.h : datum.s";
    const chosen = "measure === 'hill' ? datum.hh : datum.hs";
    const tooltip = "{'column': names[datum.c], 'q': datum.q, 'Hill number': datum.h, " +
                    "'similarity-sensitive Hill number': datum.s}";
    const lines = (name, stroke, width) => ({
      type: "group",
      from: { facet: { name: name + "_line", data: name, groupby: "c" } },
      marks: [{
        type: "line", from: { data: name + "_line" },
        encode: {
          update: { x: { scale: "x", field: "q" }, y: { scale: "y", signal: value }, stroke,
                    strokeWidth: { value: width }, tooltip: { signal: tooltip } },
        },
      }],
    });
    chart("profiles", "chart-profiles", {
      width: 520, height: 380, padding: 5,
      signals: [namesSignal(), {
        name: "measure", value: "hill_similarity",
        bind: { input: "radio", options: ["hill_similarity", "hill"], name: "Number " },
      }, {
        name: "every_column", value: false,
        bind: { input: "checkbox", name: "Draw every column (" + kept.length + ") " },
      }, { name: "hill_extent", value: extent("h") }, { name: "similarity_extent", value: extent("s") },
      { name: "hill_chosen", value: ranks.hill }, { name: "similarity_chosen", value: ranks.hill_similarity }],
      data: [
        { name: "points", values: points },
        { name: "others", source: "points", transform: [{ type: "filter", expr: "every_column && !(" + chosen + ")" }] },
        { name: "chosen", source: "points", transform: [{ type: "filter", expr: chosen }] },
      ],
      scales: [
        { name: "x", type: "point", domain: orders, range: "width", padding: 0.3 },
        { name: "y", type: "linear", domain: { signal: "measure === 'hill' ? hill_extent : similarity_extent" },
          range: "height", nice: true, zero: false },
        { name: "colour", type: "ordinal", domain: { signal: "measure === 'hill' ? hill_chosen : similarity_chosen" },
          range: { scheme: "category10" } },
      ],
      axes: [
        { orient: "bottom", scale: "x", title: "order q", grid: true, gridOpacity: 0.4 },
        { orient: "left", scale: "y", title: { signal: "measure === 'hill' ? 'Hill number' : " +
                                                       "'similarity-sensitive Hill number'" },
          grid: true, gridOpacity: 0.4 },
      ],
      marks: [
        lines("others", { value: "#c8c8c8" }, 1),
        lines("chosen", { scale: "colour", field: "c" }, 2),
        { type: "text", from: { data: "chosen" },
          encode: { update: { x: { scale: "x", field: "q", offset: 4 }, y: { scale: "y", signal: value },
                              text: { signal: "datum.i === " + (k - 1) + " ? names[datum.c] : ''" },
                              fill: { scale: "colour", field: "c" }, fontSize: { value: 10 },
                              baseline: { value: "middle" } } } },
      ],
    });
    addCsvButton(document.getElementById("profiles-body"), "profiles.csv", ["column", "q", "hill", "hill_similarity"],
                 () => points.map((point) => [names[point.c], point.q === "∞" ? "inf" : point.q, point.h, point.s]));
  }

  // ---- triples --------------------------------------------------------

  // Every triple's interaction information, binned, with zero marked.
  function histogramChart(triples) {
    const histogram = triples.histogram;
    const bins = histogram.counts.map((count, b) => {
      const from = (histogram.first + b) * histogram.width;
      return { from, to: from + histogram.width, count };
    });
    document.getElementById("histogram-note").textContent =
      "The interaction information of all " + triples.count + " triples, in " + bins.length +
      " bins of width " + exact(histogram.width) + " bits (a power of two, chosen so that every value fits). " +
      "The dashed line marks zero: synergy to the left, redundancy to the right.";
    chart("histogram", "chart-histogram", {
      width: 760, height: 260, padding: 5,
      data: [{ name: "bins", values: bins }],
      scales: [
        { name: "x", type: "linear", range: "width", zero: true, nice: false,
          domain: { fields: [{ data: "bins", field: "from" }, { data: "bins", field: "to" }] } },
        { name: "y", type: "linear", range: "height", nice: true, zero: true,
          domain: { data: "bins", field: "count" } },
      ],
      axes: [
        { orient: "bottom", scale: "x", title: "interaction information (bits)" },
        { orient: "left", scale: "y", title: "triples", grid: true, gridOpacity: 0.4 },
      ],
      marks: [
        { type: "rect", from: { data: "bins" },
          encode: {
            enter: { x: { scale: "x", field: "from" }, x2: { scale: "x", field: "to" },
                     y: { scale: "y", field: "count" }, y2: { scale: "y", value: 0 },
                     tooltip: { signal: "{'from': datum.from, 'to (excluded)': datum.to, 'triples': datum.count}" } },
            update: { fill: { signal: "datum.to <= 0 ? '#4c78a8' : datum.from >= 0 ? '#e45756' : '#999'" } },
            hover: { fill: { value: "#f58518" } },
          } },
        { type: "rule", encode: { enter: { x: { scale: "x", value: 0 }, y: { value: 0 },
                                           y2: { signal: "height" }, stroke: { value: "#222" },
                                           strokeDash: { value: [5, 3] } } } },
      ],
    });
    addCsvButton(document.getElementById("chart-histogram"), "interaction_histogram.csv",
                 ["from", "to", "triples"], () => bins.map((bin) => [bin.from, bin.to, bin.count]), true);
  }

  // The triples of lowest and of highest interaction information. A triple
  // is synergistic when its interaction information is negative and
  // redundant when it is positive: each row says which, as its sign makes
  // true, whichever end of the ranking its table holds.
  //
  // After a bootstrap each row has its interval and its negative share (the
  // share of the replicates with a value whose interaction information is
  // below 0), as triples_ci holds them; a triple that the triple file lacks
  // (--top, --min-abs-interaction) has neither.
  function tripleTables(triples) {
    const reading = (value) => (value < 0 ? "synergistic" : value > 0 ? "redundant" : "");
    const intervals = bootstrap !== null && bootstrap.triples !== null;
    if (intervals) {
      document.getElementById("table-lowest").parentElement.parentElement.before(element("p",
        "Interval: the bootstrap's percentile interval of the interaction information at level " +
        exact(bootstrap.level) + "; negative share: the share of the replicates with a value in which it is " +
        "below 0, the bootstrap's evidence for synergy (triples_ci). A triple that the triple file does not " +
        "hold has neither.", "note"));
    }
    const tripleTable = (end, list) => {
      const bounds = intervals ? bootstrap.triples[end] : null;
      const held = (r) => bounds.defined[r] !== null;
      document.getElementById(`heading-${end}`).textContent =
        `The ${list.interaction.length} triples of ${end} interaction information`;
      const container = document.getElementById(`table-${end}`);
      const table = element("table");
      const head = table.createTHead().insertRow();
      const labels = ["#", "column i", "column j", "column k", "interaction information", "reading"];
      if (intervals) labels.push("interval", "negative share");
      for (const label of labels) {
        head.appendChild(element("th", label, label.startsWith("column") ? "name" : undefined));
      }
      const body = table.createTBody();
      list.interaction.forEach((value, r) => {
        const tr = body.insertRow();
        tr.appendChild(element("td", String(r + 1)));
        for (const key of ["i", "j", "k"]) tr.appendChild(element("td", names[list[key][r]], "name"));
        tr.appendChild(element("td", exact(value)));
        tr.appendChild(element("td", reading(value)));
        if (!intervals) return;
        if (!held(r)) {
          tr.appendChild(element("td", "not in the triple file", "missing"));
          tr.appendChild(element("td", ""));
          return;
        }
        const interval = element("td", intervalText(bounds.lower[r], bounds.upper[r], short));
        interval.title = intervalText(bounds.lower[r], bounds.upper[r], exact);
        tr.appendChild(interval);
        const share = element("td", short(bounds.negative_share[r]));
        share.title = exact(bounds.negative_share[r]);
        tr.appendChild(share);
      });
      container.appendChild(table);
      const header = ["rank", "column_i", "column_j", "column_k", "interaction_information", "reading"];
      if (intervals) header.push("lower", "upper", "negative_share");
      addCsvButton(container, `${end}_interaction_triples.csv`, header,
                   () => list.interaction.map((value, r) => {
                     const row = [r + 1, names[list.i[r]], names[list.j[r]], names[list.k[r]], value, reading(value)];
                     if (intervals) {
                       row.push(...(held(r) ? [exact(bounds.lower[r]), exact(bounds.upper[r]),
                                               exact(bounds.negative_share[r])] : ["", "", ""]));
                     }
                     return row;
                   }));
    };
    tripleTable("lowest", triples.lowest);
    tripleTable("highest", triples.highest);
  }

  // Each pair of columns: its pooled entropy, and its strongest interaction
  // information over a third column.
  function pairCharts(triples) {
    // Both halves of each symmetric matrix, from its upper triangle.
    const cells = [];
    let pair = 0;
    let strongest = 0;
    for (let i = 0; i < n; ++i) {
      for (let j = i + 1; j < n; ++j, ++pair) {
        const h = triples.pairs.entropy[pair];
        const v = triples.pairs.strongest[pair];
        const t = triples.pairs.third[pair];
        cells.push({ i, j, h, v, t }, { i: j, j: i, h, v, t });
        strongest = Math.max(strongest, Math.abs(v));
      }
    }
    const cell = clamp(Math.floor(560 / n), 2, 28);
    const indices = Array.from({ length: n }, (_, c) => c);
    const labelled = cell >= 10;
    const heatmap = (field, colour, legendTitle, tooltip) => ({
      width: n * cell, height: n * cell, padding: 5,
      signals: [namesSignal()],
      data: [{ name: "cells", values: cells }],
      scales: [
        { name: "x", type: "band", domain: indices, range: "width" },
        { name: "y", type: "band", domain: indices, range: "height" },
        colour,
      ],
      axes: ["bottom", "left"].map((orient) => ({
        orient, scale: orient === "bottom" ? "x" : "y", labels: labelled, ticks: labelled, labelLimit: 120,
        labelAngle: orient === "bottom" && labelled ? -45 : 0, labelAlign: orient === "bottom" && labelled ? "right" : undefined,
        title: labelled ? undefined : "columns 0 to " + (n - 1) + " in input order",
        encode: { labels: { update: { text: { signal: "names[datum.value]" } } } },
      })),
      legends: [{ fill: "colour", title: legendTitle, titleLimit: 300, gradientLength: Math.min(n * cell, 240) }],
      marks: [{
        type: "rect", from: { data: "cells" },
        encode: {
          enter: { x: { scale: "x", field: "i" }, y: { scale: "y", field: "j" },
                   width: { scale: "x", band: 1 }, height: { scale: "y", band: 1 },
                   fill: { scale: "colour", field }, tooltip: { signal: tooltip } },
        },
      }],
    });
    // Canvas beyond a few thousand cells: an SVG element per cell would
    // make a wide table's page slow.
    const heatmapRenderer = n > 60 ? "canvas" : "svg";
    chart("pair-entropy", "chart-pair-entropy", heatmap("h",
      { name: "colour", type: "linear", domain: { data: "cells", field: "h" }, range: { scheme: "viridis" },
        zero: false },
      "H_ij (bits)", "{'columns': names[datum.i] + ' × ' + names[datum.j], 'H_ij (bits)': datum.h}"),
      heatmapRenderer);
    const limit = strongest > 0 ? strongest : 1;
    chart("pair-interaction", "chart-pair-interaction", heatmap("v",
      { name: "colour", type: "linear", domain: [-limit, limit], range: { scheme: "blueorange" } },
      "interaction information (bits)",
      "{'columns': names[datum.i] + ' × ' + names[datum.j], 'strongest interaction information': datum.v, " +
      "'with column': names[datum.t]}"),
      heatmapRenderer);
    addCsvButton(document.getElementById("pairs-body"), "pairs.csv",
                 ["column_i", "column_j", "entropy_ij", "strongest_interaction_information", "with_column"],
                 () => cells.filter((c) => c.i < c.j).map((c) => [names[c.i], names[c.j], c.h, c.v, names[c.t]]));
  }

  // ---- the page -------------------------------------------------------

  summarySection();
  if (data.column_values) {
    const rows = columnRows();
    const shown = chartedRows(rows);
    columnTable(rows);
    diversityChart(shown);
    aspectsChart(shown);
    lorenzChart(shown);
  } else {
    notApplicable("columns", ["diversity", "aspects"], "the run had --only triples");
    notApplicable("lorenz", ["lorenz"], "the run had --only triples");
  }
  if (data.profiles) {
    profileChart(data.profiles);
  } else {
    notApplicable("profiles", ["profiles"], "the run had no --profile");
  }
  if (data.triples) {
    histogramChart(data.triples);
    tripleTables(data.triples);
    pairCharts(data.triples);
  } else {
    const reason = data.only === "columns" ? "the run had --only columns"
                                           : "a table of fewer than three columns has no triples";
    notApplicable("interaction", ["histogram"], reason);
    notApplicable("pairs", ["pair-entropy", "pair-interaction"], reason);
  }

  // ---- drawing --------------------------------------------------------

  async function draw() {
    for (const { name, containerId, definition, renderer, errorbars } of charts) {
      try {
        const view = new vega.View(vega.parse(definition), {
          renderer, container: document.getElementById(containerId), hover: true, logger: viewLogger(name),
        });
        await view.runAsync();
        statusLines.push("chart " + name + " marks " + countMarks(view.scenegraph().root));
        if (errorbars) statusLines.push("errorbars " + name + " " + countNamed(view.scenegraph().root, "errorbar_"));
      } catch (error) {
        fail(name + ": " + (error && error.message ? error.message : error));
      }
      showStatus();
    }
    statusLines.push("names " + names.length);
    finished = true;
    showStatus();
  }
  showStatus();
  draw();
})();
