// A small library for the browser flows: producers, one producer's packs with an archive listing,
// and real files (text, PDF, STL, OBJ, PNG) under the stand-in's asset folder.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { ASSET_DIR } from "./harness";

export const SYNC_DIR = "/library";

export interface ProducerSummary {
  name: string;
  matchingObjectCount: number;
  totalObjectCount: number;
  downloadableCount: number;
  syncedCount: number;
  totalSize: number;
  thumbnailUrls: string[];
  tags: string[];
  latestUpdatedAt: string | null;
  hidden: boolean;
}

const NAMES = [
  "Moon Works",
  "Tabletop Den",
  "Forge of Legends",
  "abc",
  "Iron Crown Miniatures",
  "Dragon Trappers",
  "Printed Realms",
  "Lost Kingdom",
  "Titan Forge",
  "Ghamak",
  "Artisan Guild",
  "Epic Miniatures",
  "Bestiarum",
  "Cast n Play",
  "Loot Studios",
  "Mini Monster Mayhem",
  "Rescale",
  "Skull Forge",
];

export function producer(
  name: string,
  i: number,
  overrides: Partial<ProducerSummary> = {},
): ProducerSummary {
  const downloadable = 4 + (i % 9);
  return {
    name,
    matchingObjectCount: 1 + (i % 7),
    totalObjectCount: 1 + (i % 7),
    downloadableCount: downloadable,
    syncedCount: i % 3 === 2 ? downloadable : downloadable - 1 - (i % 2),
    totalSize: 1_000_000 * (i + 1),
    // Every third producer has no thumbnails and shows its monogram.
    thumbnailUrls:
      i % 3 === 1
        ? []
        : [
            `https://cdn.myminifactory.com/t/${i}-a.png`,
            `https://cdn.myminifactory.com/t/${i}-b.png`,
          ],
    tags: [],
    latestUpdatedAt: null,
    hidden: false,
    ...overrides,
  };
}

export const PRODUCERS = NAMES.map((name, i) => producer(name, i));

export const STATS = {
  totalObjects: 120,
  totalFiles: 300,
  totalSize: 9_000_000_000,
  producerCount: PRODUCERS.length,
  syncedCount: 200,
  generatedAt: null,
};

export const TAGS = ["fantasy", "dragon", "terrain", "sci-fi", "bust"].map((displayName, i) => ({
  displayName,
  normalized: displayName,
  objectCount: 10 - i,
  selected: false,
}));

export const assetPath = (name: string) => join(ASSET_DIR, name);

const archiveKind = (files: { path: string; size: number | null }[]) => ({
  type: "archive",
  contents: { status: "available", files },
});

function file(name: string, pack: string, objectId: string, extra: Record<string, unknown>) {
  return {
    fileName: name,
    size: 1000,
    updatedAt: null,
    kind: { type: "file" },
    download: { type: "direct" },
    synced: false,
    localPath: null,
    objectId,
    numericObjectId: Number(objectId),
    producer: "Moon Works",
    pack,
    ...extra,
  };
}

export const CASTLE_LISTING = [
  { path: "Castle/STL/32mm/hero.stl", size: 684 },
  { path: "Castle/STL/32mm/tower.obj", size: 400 },
  { path: "Castle/STL/75mm/hero.stl", size: 900 },
  { path: "Castle/readme.txt", size: 40 },
  { path: "Castle/guide.pdf", size: 3000 },
  { path: "Castle/cover.png", size: 1536 },
  { path: "Castle/Thumbs.db", size: 10 },
];

export const DETAIL = [
  {
    objectId: "101",
    name: "Castle Set (x5)",
    pack: "Castle Set (x5)",
    thumbnailUrl: "https://cdn.myminifactory.com/p/101.png",
    totalSize: 250_000,
    fileCount: 1,
    syncedCount: 1,
    hidden: false,
    tags: ["terrain", "fantasy"],
    files: [
      file("castle.zip", "Castle Set (x5)", "101", {
        size: 250_000,
        kind: archiveKind(CASTLE_LISTING),
        synced: true,
        localPath: `${SYNC_DIR}/Moon Works/Castle Set (x5)/castle.zip`,
      }),
    ],
  },
  {
    objectId: "102",
    name: "Dragon Bust",
    pack: "Dragon Bust",
    thumbnailUrl: null,
    totalSize: 42_000,
    fileCount: 3,
    syncedCount: 1,
    hidden: false,
    tags: [],
    files: [
      file("bust.stl", "Dragon Bust", "102", {
        size: 684,
        synced: true,
        localPath: assetPath("bust-binary.stl"),
      }),
      file("Model", "Dragon Bust", "102", { size: 0 }),
      file("extras.zip", "Dragon Bust", "102", {
        kind: archiveKind([
          { path: "a.stl", size: 1 },
          { path: "b.stl", size: 2 },
        ]),
      }),
    ],
  },
  {
    objectId: "103",
    // Its detail document is missing: only the listing names the pack.
    name: "",
    pack: "The Lord of the Rings (x5)",
    thumbnailUrl: null,
    totalSize: 1_000,
    fileCount: 1,
    syncedCount: 1,
    hidden: false,
    tags: [],
    files: [
      file("Pack.RAR", "The Lord of the Rings (x5)", "103", {
        kind: archiveKind([
          { path: "ring.stl", size: 5 },
          { path: "docs/ring.txt", size: 5 },
        ]),
        synced: true,
        localPath: `${SYNC_DIR}/Moon Works/LotR/Pack.RAR`,
      }),
    ],
  },
];

// A pack beside the small ones: an archive of 100,000 entries (a wrapper folder, a few folders and
// the rest flat) and a note, so the pack lists its files and the archive opens in a column.
export const HUGE_ENTRIES = 100_000;
export function hugePack() {
  const listing = Array.from({ length: HUGE_ENTRIES }, (_, i) => ({
    path:
      i < 30 ? `Huge/set-${i % 3}/piece-${i}.stl` : `Huge/part-${String(i).padStart(6, "0")}.stl`,
    size: 1000 + i,
  }));
  return {
    objectId: "199",
    name: "Huge Archive",
    pack: "Huge Archive",
    thumbnailUrl: null,
    totalSize: 5_000_000,
    fileCount: 2,
    syncedCount: 2,
    hidden: false,
    tags: [],
    files: [
      file("huge.zip", "Huge Archive", "199", {
        size: 5_000_000,
        kind: archiveKind(listing),
        synced: true,
        localPath: `${SYNC_DIR}/Moon Works/Huge Archive/huge.zip`,
      }),
      file("notes.txt", "Huge Archive", "199", { size: 10 }),
    ],
  };
}

// What extract_from_archive answers per entry path: the extracted copy under the asset folder.
export const EXTRACTED: Record<string, string> = {
  "Castle/STL/32mm/hero.stl": assetPath("hero-ascii.stl"),
  "Castle/STL/32mm/tower.obj": assetPath("tower.obj"),
  "Castle/STL/75mm/hero.stl": assetPath("bust-binary.stl"),
  "Castle/readme.txt": assetPath("readme.txt"),
  "Castle/guide.pdf": assetPath("guide.pdf"),
  "Castle/cover.png": assetPath("cover.png"),
};

// ---- Files.

function cubeTriangles(ox: number, oy: number, oz: number, s: number): number[][][] {
  const v = (x: number, y: number, z: number) => [ox + x * s, oy + y * s, oz + z * s];
  const quads = [
    [v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0)],
    [v(0, 0, 1), v(0, 1, 1), v(1, 1, 1), v(1, 0, 1)],
    [v(0, 0, 0), v(0, 1, 0), v(0, 1, 1), v(0, 0, 1)],
    [v(1, 0, 0), v(1, 0, 1), v(1, 1, 1), v(1, 1, 0)],
    [v(0, 0, 0), v(0, 0, 1), v(1, 0, 1), v(1, 0, 0)],
    [v(0, 1, 0), v(1, 1, 0), v(1, 1, 1), v(0, 1, 1)],
  ];
  // Counter-clockwise seen from outside, so every face points outwards.
  return quads.flatMap(([a, b, c, d]) => [
    [a, c, b],
    [a, d, c],
  ]);
}

// A stepped tower of cubes, so the shading shows depth.
function towerTriangles(): number[][][] {
  return [
    ...cubeTriangles(0, 0, 0, 10),
    ...cubeTriangles(2, 2, 10, 6),
    ...cubeTriangles(3.5, 3.5, 16, 3),
  ];
}

function asciiStl(): string {
  const lines = ["solid hero"];
  for (const tri of towerTriangles()) {
    lines.push("  facet normal 0 0 0", "    outer loop");
    for (const [x, y, z] of tri) lines.push(`      vertex ${x} ${y} ${z}`);
    lines.push("    endloop", "  endfacet");
  }
  lines.push("endsolid hero");
  return lines.join("\n");
}

function binaryStl(): Buffer {
  const tris = towerTriangles();
  const buffer = Buffer.alloc(84 + tris.length * 50);
  buffer.write("binary bust", 0);
  buffer.writeUInt32LE(tris.length, 80);
  tris.forEach((tri, i) => {
    const at = 84 + i * 50;
    tri.forEach((vertex, j) =>
      vertex.forEach((value, k) => buffer.writeFloatLE(value, at + 12 + j * 12 + k * 4)),
    );
  });
  return buffer;
}

function obj(): string {
  const lines: string[] = [];
  let base = 1;
  [cubeTriangles(0, 0, 0, 8), cubeTriangles(12, 0, 0, 5)].forEach((tris, part) => {
    lines.push(`o part${part + 1}`, `usemtl red${part}`);
    for (const tri of tris) {
      for (const [x, y, z] of tri) lines.push(`v ${x} ${y} ${z}`);
      lines.push(`f ${base} ${base + 1} ${base + 2}`);
      base += 3;
    }
  });
  return lines.join("\n");
}

// A PDF of `pages` pages, each with its number in large type.
export function pdf(pages: number): Buffer {
  const objects: string[] = [];
  const kids = Array.from({ length: pages }, (_, i) => `${4 + i * 2} 0 R`).join(" ");
  objects.push("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (let i = 0; i < pages; i += 1) {
    const stream = `BT /F1 48 Tf 72 700 Td (Page ${i + 1}) Tj ET 0.5 0.5 0.8 rg 72 300 300 200 re f`;
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + i * 2} 0 R >>`,
    );
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  }
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

function crc32(bytes: Buffer): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A 64 × 40 PNG: a diagonal in two colours.
function png(): Buffer {
  const width = 64;
  const height = 40;
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const on = x * height > y * width;
      row.set(on ? [70, 120, 200] : [220, 160, 60], 1 + x * 3);
    }
    rows.push(row);
  }
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

export function writeLibraryFiles(): void {
  mkdirSync(ASSET_DIR, { recursive: true });
  writeFileSync(assetPath("hero-ascii.stl"), asciiStl());
  writeFileSync(assetPath("bust-binary.stl"), binaryStl());
  writeFileSync(assetPath("tower.obj"), obj());
  writeFileSync(assetPath("guide.pdf"), pdf(40));
  writeFileSync(assetPath("one-page.pdf"), pdf(1));
  writeFileSync(assetPath("cover.png"), png());
  writeFileSync(
    assetPath("readme.txt"),
    Buffer.concat([
      Buffer.from("Castle Set — printing notes\n\nLayer height: 0.05 mm\nSupports: light, 45°\n"),
      Buffer.from([0xff, 0xfe]),
      Buffer.from(" <- two bytes that are not UTF-8\n"),
    ]),
  );
}

// A producer with two long packs: one of loose files and one whose single archive lists as many
// entries, for walking long lists with the keys.
const LONG_LIST_LENGTH = 120;
const numbered = (i: number) => String(i).padStart(3, "0");
export const LONG_DETAIL = [
  {
    objectId: "201",
    name: "Loose Bits",
    pack: "Loose Bits",
    thumbnailUrl: null,
    totalSize: 1000 * LONG_LIST_LENGTH,
    fileCount: LONG_LIST_LENGTH,
    syncedCount: 0,
    hidden: false,
    tags: [],
    files: Array.from({ length: LONG_LIST_LENGTH }, (_, i) =>
      file(`bit-${numbered(i)}.stl`, "Loose Bits", "201", {}),
    ),
  },
  {
    objectId: "202",
    name: "Boxed Bits",
    pack: "Boxed Bits",
    thumbnailUrl: null,
    totalSize: 50_000,
    fileCount: 1,
    syncedCount: 1,
    hidden: false,
    tags: [],
    files: [
      file("boxed.zip", "Boxed Bits", "202", {
        size: 50_000,
        kind: archiveKind(
          Array.from({ length: LONG_LIST_LENGTH }, (_, i) => ({
            path: `entry-${numbered(i)}.txt`,
            size: 10,
          })),
        ),
        synced: true,
        localPath: `${SYNC_DIR}/Moon Works/Boxed Bits/boxed.zip`,
      }),
    ],
  },
];
