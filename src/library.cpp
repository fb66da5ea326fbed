// libquorvane.so is the static core linked whole; the version script beside
// startup/ keeps every symbol but the host-facing API local.
