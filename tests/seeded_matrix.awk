# A seeded matrix in CR LF lines: zeros, integers, decimals and exponents,
# and with negative=SHARE that share of the non-zero cells negative.
#
#   awk -v seed=S -v rows=R -v cols=C [-v negative=SHARE] -f tests/seeded_matrix.awk
BEGIN {
  srand(seed)
  for (r = 0; r < rows; r++) {
    line = ""
    for (c = 0; c < cols; c++) {
      u = rand()
      if (u < 0.15) v = "0"
      else if (u < 0.6) v = sprintf("%d", int(rand() * 40))
      else if (u < 0.9) v = sprintf("%.3f", rand() * 25)
      else v = sprintf("%.2fE1", rand() * 3)
      # Drawn only when asked, so that the other cells stay as without it.
      if (negative > 0 && v != "0" && rand() < negative) v = "-" v
      line = line (c ? "," : "") v
    }
    printf "%s\r\n", line
  }
}
