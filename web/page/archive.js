// The list of sounds: a grid with a filter over the names and sortable columns, of which only
// the rows in view are drawn, so that 100,000 sounds filter, sort and scroll as quickly as ten.
// Names come from the archive: they reach the page as text, never as markup.
import { columnOrder, filteredIndexes, kColumns, soundOf } from "./listing.js";

const kColumnCount = 8;

// Rows drawn beyond those in view on either side, so that a scroll shows drawn rows at once.
const kOverscan = 40;

// Calls `work` once the page has nothing else to do (soon, where the browser cannot tell).
const idle = (work) =>
  (window.requestIdleCallback ? requestIdleCallback(work, { timeout: 2000 }) : setTimeout(work, 50));

export class ArchiveView {
  constructor(table, filter, count, onSelect, announce) {
    this.table = table;
    this.frame = table.parentElement;  // the scrolling frame
    this.body = table.tBodies[0];
    this.headers = [...table.tHead.rows[0].cells];
    this.filter = filter;
    this.count = count;
    this.announce = announce;
    this.onSelect = onSelect;
    this.entries = [];
    this.lowerNames = [];
    this.orders = new Map();  // column: the entries' indexes sorted by it, ascending
    // The entries the list shows, as indexes into `entries` in the list's order: typed arrays,
    // made again for every keystroke in the filter, that give the collector nothing to do.
    this.shown = new Int32Array(0);
    this.room = new Int32Array(0);
    this.sortKey = "number";
    this.ascending = true;
    this.selected = -1;  // in `shown`
    this.rowHeight = 0;  // measured from the first row drawn
    this.drawn = { first: 0, last: 0 };
    this.pending = 0;
    this.replaced = new Map();  // entry number: what replaces it, {file, size, sound}
    for (const header of this.headers) {
      const button = header.querySelector("button");
      button.addEventListener("click", () => this.sortBy(button.dataset.sort));
    }
    filter.addEventListener("input", () => this.render());
    this.body.addEventListener("click", (event) => {
      const row = event.target.closest("tr[data-index]");
      if (row) this.select(Number(row.dataset.index));
    });
    this.frame.addEventListener("scroll", () => {
      if (!this.pending) this.pending = requestAnimationFrame(() => this.draw());
    });
  }

  show(entries) {
    this.entries = entries;
    this.lowerNames = entries.map((entry) => entry.shown.toLowerCase());
    this.orders = new Map();
    this.room = new Int32Array(entries.length);
    this.shown = this.room.subarray(0, 0);
    this.selected = -1;
    this.frame.scrollTop = 0;
    this.render();
    this.prepareOrders(entries);
  }

  // Every column's order made while the page is idle, one column at a time, so that a click on
  // a column's header neither waits for the sort nor for the collection of its garbage.
  prepareOrders(entries) {
    const keys = Object.keys(kColumns);
    const next = () => {
      if (this.entries !== entries) return;
      const key = keys.find((column) => !this.orders.has(column));
      if (!key) return;
      this.order(key);
      idle(next);
    };
    idle(next);
  }

  sortBy(key) {
    this.ascending = this.sortKey === key ? !this.ascending : true;
    this.sortKey = key;
    this.render();
  }

  // The entries' indexes in the order of a column, ties in the archive's order; made once per
  // column and list.
  order(key) {
    let order = this.orders.get(key);
    if (!order) {
      order = columnOrder(this.entries, key, this.replaced);
      this.orders.set(key, order);
    }
    return order;
  }

  // The entries the filter lets through, in the order of the table.
  filtered() {
    return Array.from(this.shown, (index) => this.entries[index]);
  }

  // The indexes of the entries the filter lets through, in the order of the table.
  matching() {
    return filteredIndexes(this.order(this.sortKey), this.ascending, this.lowerNames,
                           this.filter.value, this.room);
  }

  render() {
    const current = this.selected >= 0 ? this.shown[this.selected] : -1;
    this.shown = this.matching();
    for (const header of this.headers) {
      const key = header.querySelector("button").dataset.sort;
      if (key === this.sortKey) {
        header.setAttribute("aria-sort", this.ascending ? "ascending" : "descending");
      } else {
        header.removeAttribute("aria-sort");
      }
    }
    const total = this.entries.length;
    this.count.textContent =
      this.shown.length === total ? `${total} ${total === 1 ? "sound" : "sounds"}`
        : `${this.shown.length} of ${total} ${total === 1 ? "sound" : "sounds"}`;
    this.table.setAttribute("aria-rowcount", String(this.shown.length + 1));
    this.selected = current >= 0 ? this.shown.indexOf(current) : -1;
    // Another order or filter starts from the top, or where the chosen sound is.
    this.frame.scrollTop = 0;
    this.draw();
    if (this.selected >= 0) this.reveal(this.selected);
  }

  // The rows in view and a few beyond, between two empty rows as tall as the rows left out.
  draw() {
    this.pending = 0;
    const height = this.rowHeight || 28;
    const inView = Math.ceil((this.frame.clientHeight || 448) / height);
    const first = Math.max(
      0, Math.min(Math.floor(this.frame.scrollTop / height), this.shown.length - inView) - kOverscan);
    const last = Math.min(this.shown.length, first + inView + 2 * kOverscan);
    const rows = [];
    if (first > 0) rows.push(this.spacer(first * height));
    for (let index = first; index < last; ++index) rows.push(this.row(index));
    if (last < this.shown.length) rows.push(this.spacer((this.shown.length - last) * height));
    this.body.replaceChildren(...rows);
    this.drawn = { first, last };
    if (!this.rowHeight && this.measure() && Math.abs(this.rowHeight - height) > 0.5) {
      this.draw();
      return;
    }
    this.mark();
  }

  // The height of a drawn row, once the list is shown: every row is one line, as tall as the
  // first.
  measure() {
    const drawnRow = this.body.querySelector("tr[data-index]");
    const measured = drawnRow ? drawnRow.getBoundingClientRect().height : 0;
    if (measured > 0) this.rowHeight = measured;
    return measured > 0;
  }

  spacer(height) {
    const row = document.createElement("tr");
    row.className = "spacer";
    row.setAttribute("aria-hidden", "true");
    const cell = document.createElement("td");
    cell.colSpan = kColumnCount;
    cell.style.height = `${height}px`;
    row.append(cell);
    return row;
  }

  row(index) {
    const entry = this.entries[this.shown[index]];
    const row = document.createElement("tr");
    row.dataset.index = String(index);
    row.id = `entry-${index}`;
    row.setAttribute("aria-rowindex", String(index + 2));
    row.setAttribute("aria-selected", "false");
    const replacement = this.replaced.get(entry.number);
    const sound = soundOf(entry, replacement);
    // The sound's facts in vag2wav's words, or why it has none across their columns: those of
    // what replaces it, where something does.
    const cells = [String(entry.number), entry.shown, String(entry.offset),
                   String((replacement ?? entry).size)];
    if (sound) {
      cells.push(sound.channels === 2 ? "stereo" : "mono", `${sound.sampleRate} Hz`,
                 sound.duration, sound.loop);
    } else {
      cells.push(entry.soundError);
    }
    const replacedBy = replacement?.file;
    if (replacedBy !== undefined) row.classList.add("replaced");
    cells.forEach((text, column) => {
      const cell = document.createElement("td");
      cell.textContent = text;
      if (column === 1) cell.className = "name";
      if (column === 1 && replacedBy !== undefined) {
        const mark = document.createElement("span");
        mark.className = "replaced-mark";
        mark.textContent = `replaced by ${replacedBy}`;
        cell.append(mark);
      }
      if (!sound && column === 4) {
        cell.colSpan = 4;
        cell.className = "unplayable";
      }
      row.append(cell);
    });
    return row;
  }

  // `number`'s entry replaced by `replacement` ({file, size, sound}), or no longer (null): its
  // row shows what it plays, and the orders by its facts are made again.
  replace(number, replacement) {
    if (replacement) {
      this.replaced.set(number, replacement);
    } else {
      this.replaced.delete(number);
    }
    for (const key of ["size", "channels", "rate", "duration", "loop"]) this.orders.delete(key);
    if (["size", "channels", "rate", "duration", "loop"].includes(this.sortKey)) {
      this.render();
    } else {
      this.draw();
    }
  }

  mark() {
    for (const row of this.body.querySelectorAll("tr[data-index]")) {
      row.setAttribute("aria-selected", String(Number(row.dataset.index) === this.selected));
    }
    if (this.selected >= this.drawn.first && this.selected < this.drawn.last) {
      this.table.setAttribute("aria-activedescendant", `entry-${this.selected}`);
    } else {
      this.table.removeAttribute("aria-activedescendant");
    }
  }

  select(index) {
    if (index < 0 || index >= this.shown.length) return;
    this.selected = index;
    this.reveal(index);
    this.mark();
    const entry = this.entries[this.shown[index]];
    this.announce.textContent = `${entry.shown}, ${index + 1} of ${this.shown.length}`;
    this.onSelect(entry);
  }

  // Scrolls the frame as little as shows the row, below the table's header.
  reveal(index) {
    if (!this.rowHeight) this.measure();
    const height = this.rowHeight || 28;
    const header = this.table.tHead.getBoundingClientRect().height;
    const top = index * height;
    const view = this.frame.clientHeight - header;
    if (top < this.frame.scrollTop) {
      this.frame.scrollTop = top;
    } else if (top + height > this.frame.scrollTop + view) {
      this.frame.scrollTop = top + height - view;
    }
    // At once where the row is not drawn; else the scroll draws what comes into view.
    if (index < this.drawn.first || index >= this.drawn.last) this.draw();
  }

  move(step) {
    const from = this.selected < 0 && step > 0 ? -1 : this.selected;
    this.select(Math.min(Math.max(from + step, 0), this.shown.length - 1));
  }

  // The rows one frame of the list holds, for Page Up and Page Down.
  page() {
    const height = this.rowHeight || 28;
    return Math.max(1, Math.floor(this.frame.clientHeight / height) - 1);
  }

  // The index in the list of the row at `element`, or -1.
  indexAt(element) {
    const row = element.closest("tr[data-index]");
    return row ? Number(row.dataset.index) : -1;
  }

  current() {
    return this.selected >= 0 ? this.entries[this.shown[this.selected]] : null;
  }
}
