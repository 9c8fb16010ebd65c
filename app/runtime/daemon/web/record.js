// Frame records as the helper writes them: a 17-byte header (payload length,
// kind, picture size, the part of the source shown as 16-bit fractions),
// then the payload.

const U16 = 65535;

export function parseRecord(buf) {
  const d = new DataView(buf);
  const len = d.getUint32(0);
  return {
    kind: d.getUint8(4),
    w: d.getUint16(5), h: d.getUint16(7),
    rect: { x: d.getUint16(9) / U16, y: d.getUint16(11) / U16, w: d.getUint16(13) / U16, h: d.getUint16(15) / U16 },
    payload: new Uint8Array(buf, 17, Math.min(len, buf.byteLength - 17)),
  };
}

// "avc1.PPCCLL" from the sequence parameter set at the start of a key frame.
export function avcCodec(payload) {
  for (let i = 0; i + 7 < payload.length; i++) {
    if (payload[i] === 0 && payload[i + 1] === 0 && payload[i + 2] === 1 && (payload[i + 3] & 0x1f) === 7) {
      const hex = (b) => b.toString(16).padStart(2, '0');
      return `avc1.${hex(payload[i + 4])}${hex(payload[i + 5])}${hex(payload[i + 6])}`;
    }
  }
  return 'avc1.64001f';
}
