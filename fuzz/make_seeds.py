#!/usr/bin/env python3
"""Writes the fuzz seed corpora: wav (reader and writer), ixml, description and
settings.

The real recorder files are not ours to check in, so the seeds made from them
go to a folder of the build tree given on the command line, one subfolder per
corpus (OUT/wav, OUT/ixml, OUT/description): audio shortened to a few hundred
bytes, padding chunks and the fill after the iXML root shrunk, sizes mended;
each also gets a variant whose data chunk still claims its original size, more
than the file holds; their iXML texts and bext Descriptions seed the text
harnesses. When the corpus folder is absent, OUT is emptied of them and only
the checked-in seeds are used.

The hand-made seeds, which cover what the recorders do not write, go to
fuzz/seeds/ next to the regression seeds (inputs that once made a harness
fail), which are kept. Both are deterministic: a file whose bytes would not
change is not touched, so re-running changes nothing.

Usage: fuzz/make_seeds.py OUT [corpus-files-folder]
       (default: $QUILLOX_CORPUS_DIR/files, else ../shared/corpus/files beside the repository)
"""
import hashlib
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, 'seeds')
AUDIO_BYTES = 384          # whole frames for 1 to 8 channels of 16 or 24 bits
PAD_BYTES = 16
IXML_FILL = 256            # room kept after the root end tag, for edits to grow into


def chunks(data):
    at = 12
    while at + 8 <= len(data):
        cid = data[at:at + 4]
        size = struct.unpack('<I', data[at + 4:at + 8])[0]
        yield cid, size, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def chunk(cid, payload, size=None, pad=True):
    size = len(payload) if size is None else size
    out = cid + struct.pack('<I', size) + payload
    if pad and len(payload) & 1:
        out += b'\0'
    return out


def trim_ixml(text):
    end = text.rfind(b'</BWFXML>')
    if end < 0:
        return text
    end += len(b'</BWFXML>')
    fill = text[end:]
    if fill.strip(b'\0 \t\r\n'):
        return text
    return text[:end] + fill[:IXML_FILL]


def cut_down(data):
    """The file with short audio and trimmed padding, and its over-claiming variant."""
    rf64 = data[:4] == b'RF64'
    body = b''
    claimed = b''
    for cid, size, payload in chunks(data):
        if cid == b'data':
            audio = payload[:AUDIO_BYTES]
            # RF64 keeps its 0xFFFFFFFF placeholder; ds64 holds the real size.
            body += chunk(cid, audio, 0xFFFFFFFF if rf64 else None)
            claimed = body[:-len(audio) - (len(audio) & 1) - 4] + struct.pack('<I', 0xFFFFFFFF if rf64 else size) + audio
            continue
        if cid in (b'PAD ', b'JUNK', b'FLLR'):
            payload = payload[:PAD_BYTES]
        elif cid == b'iXML':
            payload = trim_ixml(payload)
        body += chunk(cid, payload)
    short = data[:4] + struct.pack('<I', 4 + len(body)) + b'WAVE' + body
    over = data[:4] + struct.pack('<I', 4 + len(claimed)) + b'WAVE' + claimed
    if rf64:
        short = mend_ds64(short, len(short) - 8, AUDIO_BYTES)
        over = mend_ds64(over, len(over) - 8, ds64_data_size(data))
    return short, over


def ds64_data_size(data):
    for cid, _, payload in chunks(data):
        if cid == b'ds64':
            return struct.unpack('<Q', payload[8:16])[0]
    return 0


def mend_ds64(data, riff_size, data_size):
    at = 12
    while at + 8 <= len(data):
        cid = data[at:at + 4]
        size = struct.unpack('<I', data[at + 4:at + 8])[0]
        if cid == b'ds64':
            p = at + 8
            return data[:p] + struct.pack('<QQ', riff_size, data_size) + data[p + 16:]
        at += 8 + size + (size & 1)
    return data


def fmt(rate=48000, bits=24, channels=2):
    align = channels * bits // 8
    return chunk(b'fmt ', struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits))


def bext(description=b'', time_reference=0, version=1, history=b'', size=None):
    payload = description.ljust(256, b'\0')[:256]
    payload += b'Hand Made'.ljust(32, b'\0') + b'HM-1'.ljust(32, b'\0')
    payload += b'2026-12-19' + b'04:05:06' + struct.pack('<QH', time_reference, version)
    payload += bytes(range(64)) + b'\0' * 190 + history
    if size is not None:
        payload = payload[:size]
    return chunk(b'bext', payload)


def riff(*parts, kind=b'RIFF'):
    body = b'WAVE' + b''.join(parts)
    return kind + struct.pack('<I', len(body)) + body


def data_chunk(n=AUDIO_BYTES, size=None, pad=True):
    return chunk(b'data', bytes((i * 37) & 0xFF for i in range(n)), size, pad)


IXML_FULL = b'''<?xml version="1.0" encoding="UTF-8"?>
<BWFXML>
  <IXML_VERSION>1.5</IXML_VERSION>
  <PROJECT>Night &amp; Day</PROJECT>
  <SCENE>12A</SCENE>
  <TAKE>3</TAKE>
  <TAPE>R07</TAPE>
  <CIRCLED>FALSE</CIRCLED>
  <WILD_TRACK>TRUE</WILD_TRACK>
  <NOTE>car &lt;bye&gt;</NOTE>
  <UBITS>00112233</UBITS>
  <SPEED>
    <TIMECODE_RATE>30000/1001</TIMECODE_RATE>
    <TIMECODE_FLAG>DF</TIMECODE_FLAG>
    <TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>
    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>1</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>
    <TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>5</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>
  </SPEED>
  <TRACK_LIST>
    <TRACK_COUNT>2</TRACK_COUNT>
    <TRACK><CHANNEL_INDEX>1</CHANNEL_INDEX><INTERLEAVE_INDEX>1</INTERLEAVE_INDEX><NAME>Boom</NAME><FUNCTION>BOOM</FUNCTION></TRACK>
    <TRACK><CHANNEL_INDEX>2</CHANNEL_INDEX><INTERLEAVE_INDEX>2</INTERLEAVE_INDEX><NAME>Lav</NAME></TRACK>
  </TRACK_LIST>
  <BEXT>
    <BWF_TIME_REFERENCE_LOW>5</BWF_TIME_REFERENCE_LOW>
    <BWF_TIME_REFERENCE_HIGH>1</BWF_TIME_REFERENCE_HIGH>
  </BEXT>
</BWFXML>
'''

IXML_LOWER = (b'<BWFXML><Speed><timecode_rate>25/1</timecode_rate><timestamp_sample_rate>48000'
              b'</timestamp_sample_rate><timestamp_samples_since_midnight_lo>4320000'
              b'</timestamp_samples_since_midnight_lo></Speed><TrackList><TRACK><CHANNEL_INDEX>1'
              b'</CHANNEL_INDEX><NAME>Mix</NAME></TRACK></TrackList><Bext><BWF_TIME_REFERENCE_LOW>-1'
              b'</BWF_TIME_REFERENCE_LOW></Bext></BWFXML>')

IXML_BROKEN = (b'<BWFXML></SCENE><SCENE>1<TAKE>2</TAKE></SCENE><NOTE>open<TRACK><CHANNEL_INDEX>1'
               b'</CHANNEL_INDEX><NAME>a</NAME></TRACK><TRACK><NAME>b</NAME><CHANNEL_INDEX>2'
               b'</CHANNEL_INDEX></TRACK><CIRCLED>TRUE</CIRCLED></BWFXML><SCENE>after</SCENE>')

DESCRIPTIONS = [
    b'aSCENE=12A\naTAKE=3\naTAPE=R07\naSPEED=23.976-ND\naTAG=Show\naNOTE=car by\naTRK1=Boom\naTRK3=Lav\n',
    b'dSCENE=4\r\ndTAKE=01\r\nTS=11223344\r\ndFRAMERATE=25FF\r\ndTRK2=Mix\r\nfree text\r\n',
    b'sSCENE=9\ngTAKE=06\nSCENE = 7 \nTRK0005=x\nTRK 2=y\naTRK1025=far\naTRK-1=neg\n=\nNOTE=a=b\n',
]

SETTINGS = [
    b'# Velmora Configuration\n\naudio.buffersize=256\naudio.driver=\naudio.samplerate=48000\n'
    b'media.bitdepth=24\nmedia.format=0\nrecording.directory=\n',
    b'# Velmora Configuration\r\n\r\nmetadataManager.lastDir=/Volumes/CARD/DAY 2\r\n'
    b'metadataManager.split.files=480\r\n',
    b' key = value \n;comment=1\n#also=2\n #not=3\n=empty key\nnovalue=\ntwo=a=b\ntwo=later\n'
    b'no separator\n\tsoundreport.projectName\t=\tNight\tDay\t\nlast=no line feed',
]


def hand_made_files():
    return {
        'plain': riff(fmt(), data_chunk()),
        'bext_only': riff(bext(DESCRIPTIONS[0], 172800000), fmt(), data_chunk()),
        'bext_d_style': riff(fmt(44100, 16, 1), bext(DESCRIPTIONS[1], 1), data_chunk(),
                             chunk(b'LIST', b'INFOISFT\x05\0\0\0Hand\0')),
        'bext_short': riff(bext(b'aSCENE=1\n', size=300), fmt(), data_chunk()),
        'ixml_full': riff(bext(b'', 123), chunk(b'iXML', IXML_FULL + b'\0' * IXML_FILL), fmt(), data_chunk()),
        'ixml_lower_no_pad': riff(fmt(), data_chunk(), chunk(b'iXML', IXML_LOWER + b' ', pad=False)),
        'ixml_broken_covers_data': riff(bext(DESCRIPTIONS[2]),
                                        chunk(b'iXML', IXML_BROKEN, len(IXML_BROKEN) + 8 + AUDIO_BYTES),
                                        fmt(), data_chunk(AUDIO_BYTES, None)),
        'rf64': mend_ds64(riff(chunk(b'ds64', b'\0' * 28), fmt(8000, 16, 2), data_chunk(size=0xFFFFFFFF),
                               chunk(b'iXML', IXML_FULL), kind=b'RF64'), 0, AUDIO_BYTES),
        'huge_sizes': riff(chunk(b'JUNK', b'\0' * 8, 0xFFFFFFF0), fmt(), data_chunk()),
    }


def save(root, folder, stem, data, written):
    digest = hashlib.sha1(data).hexdigest()[:12]
    if (root, folder, digest) in written:  # the same bytes from another file
        return
    written.add((root, folder, digest))
    path = os.path.join(root, folder, f'{stem}-{digest}')
    written.add(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    # Through a rename, so a harness reading the folder never sees half a file.
    with open(path + '.tmp', 'wb') as f:
        f.write(data)
    os.replace(path + '.tmp', path)


def drop_stale(root, written):
    """Corpus seeds left in OUT by an earlier run (another corpus, or none)."""
    for folder in ('wav', 'ixml', 'description'):
        folder = os.path.join(root, folder)
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if name.startswith('corpus-') and path not in written:
                os.remove(path)


def default_corpus():
    root = os.environ.get('QUILLOX_CORPUS_DIR') or os.path.join(HERE, '..', '..', 'shared', 'corpus')
    return os.path.join(root, 'files')


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[1].startswith('-'):
        sys.exit(__doc__.split('Usage: ')[1].strip().join(['usage: ', '']))
    out = os.path.abspath(sys.argv[1])
    if os.path.commonpath([out, SEEDS]) == SEEDS:
        sys.exit(f'{out}: corpus seeds are never written into {SEEDS}; give a folder of the build tree')
    corpus = sys.argv[2] if len(sys.argv) > 2 else default_corpus()
    written = set()
    wavs = {}
    if os.path.isdir(corpus):
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), 'rb') as f:
                wavs['corpus-' + os.path.splitext(name)[0]] = f.read()
    else:
        print(f'make_seeds: corpus folder {os.path.normpath(corpus)} is absent: no seeds made from '
              f'recorder files, only the checked-in seeds of fuzz/seeds/ are used', file=sys.stderr)

    for stem, data in sorted(wavs.items()):
        short, over = cut_down(data)
        save(out, 'wav', stem, short, written)
        save(out, 'wav', stem + '-claims-more', over, written)
        for cid, _, payload in chunks(data):
            if cid == b'iXML':
                save(out, 'ixml', stem, trim_ixml(payload), written)
            if cid == b'bext':
                save(out, 'description', stem, payload[:256].split(b'\0')[0], written)
    drop_stale(out, written)
    if wavs:
        print(f'make_seeds: {len(written) // 2} seeds from the {len(wavs)} files of {os.path.normpath(corpus)} '
              f'in {out}', file=sys.stderr)

    for stem, data in hand_made_files().items():
        save(SEEDS, 'wav', 'made-' + stem, data, written)
    for i, text in enumerate((IXML_FULL, IXML_LOWER, IXML_BROKEN, IXML_FULL.replace(b'</BWFXML>\n', b'</BWFXML>'))):
        save(SEEDS, 'ixml', f'made-{i}', text, written)
    for i, text in enumerate(DESCRIPTIONS):
        save(SEEDS, 'description', f'made-{i}', text, written)
    for i, text in enumerate(SETTINGS):
        save(SEEDS, 'settings', f'made-{i}', text, written)


if __name__ == '__main__':
    main()
