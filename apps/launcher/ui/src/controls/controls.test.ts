// The four controls as a user drives them: pointer and keys in, one callback out.
import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

import Cycle from './Cycle.svelte';
import Segmented from './Segmented.svelte';
import Slider from './Slider.svelte';
import Toggle from './Toggle.svelte';

const options = [
  { value: '0', label: 'Automatic' },
  { value: '2', label: '2' },
  { value: '4', label: '4' },
];

describe('Segmented', () => {
  it('checks the option of the value and reports a click and the arrow keys', async () => {
    const onchange = vi.fn();
    render(Segmented, { label: 'Build speed', options, value: '2', onchange });
    const group = screen.getByRole('radiogroup', { name: 'Build speed' });
    expect(group).toHaveAttribute('data-horizontal');
    expect(group.tabIndex).toBe(0);
    const radios = screen.getAllByRole('radio');
    expect(radios.map((r) => r.getAttribute('aria-checked'))).toEqual(['false', 'true', 'false']);
    expect(radios.map((r) => r.tabIndex)).toEqual([-1, -1, -1]);
    expect(radios[1]).toHaveClass('on');

    await userEvent.click(screen.getByRole('radio', { name: '4' }));
    group.focus();
    await userEvent.keyboard('{ArrowLeft}{ArrowRight}');
    expect(onchange.mock.calls).toEqual([['4'], ['0'], ['4']]);
  });

  it('marks a used arrow key as handled and leaves an unused one alone', async () => {
    const onchange = vi.fn();
    render(Segmented, { label: 'Speed', options, value: '0', onchange });
    const group = screen.getByRole('radiogroup');
    const left = new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true });
    group.dispatchEvent(left);
    expect(left.defaultPrevented).toBe(false);
    const right = new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true });
    screen.getAllByRole('radio')[0]!.dispatchEvent(right);
    expect(right.defaultPrevented).toBe(true);
    expect(onchange.mock.calls).toEqual([['2']]);
  });

  it('with a value outside the options checks none; Right picks the first, Left nothing', async () => {
    const onchange = vi.fn();
    render(Segmented, { label: 'Speed', options, value: '6', onchange });
    expect(screen.getAllByRole('radio').filter((r) => r.getAttribute('aria-checked') === 'true')).toHaveLength(0);
    screen.getByRole('radiogroup').focus();
    await userEvent.keyboard('{ArrowLeft}{ArrowRight}');
    expect(onchange.mock.calls).toEqual([['0']]);
  });

  it('ignores pointer and keys while disabled and is no tab stop', async () => {
    const onchange = vi.fn();
    render(Segmented, { label: 'Speed', options, value: '2', disabled: true, onchange });
    const group = screen.getByRole('radiogroup');
    expect(group).toHaveClass('disabled');
    expect(group.tabIndex).toBe(-1);
    await userEvent.click(screen.getByRole('radio', { name: '4' }));
    await fireEvent.keyDown(group, { key: 'ArrowRight' });
    expect(onchange).not.toHaveBeenCalled();
  });
});

describe('Cycle', () => {
  const languages = [
    { value: '', label: 'Automatic' },
    { value: 'de', label: 'Deutsch' },
    { value: 'it', label: 'Italiano' },
  ];

  it('shows the label, wraps at both ends and handles Left and Right', async () => {
    const onchange = vi.fn();
    render(Cycle, { label: 'Game language', options: languages, value: 'it', onchange });
    const spin = screen.getByRole('spinbutton', { name: 'Game language' });
    expect(spin).toHaveAttribute('aria-valuetext', 'Italiano');
    expect(spin).toHaveAttribute('data-horizontal');
    await userEvent.click(screen.getByRole('button', { name: '›' }));
    await userEvent.click(screen.getByRole('button', { name: '‹' }));
    const left = new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true });
    spin.dispatchEvent(left);
    expect(left.defaultPrevented).toBe(true);
    expect(onchange.mock.calls).toEqual([[''], ['de'], ['de']]);
  });

  it('shows a stored value that is no option as it is and steps from the first option', async () => {
    const onchange = vi.fn();
    render(Cycle, { label: 'GPU', options: languages, value: '7', onchange });
    expect(screen.getByRole('spinbutton')).toHaveTextContent('7');
    screen.getByRole('spinbutton').focus();
    await userEvent.keyboard('{ArrowRight}{ArrowLeft}');
    expect(onchange.mock.calls).toEqual([['de'], ['it']]);
  });

  it('does nothing while disabled or without options', async () => {
    const onchange = vi.fn();
    const { unmount } = render(Cycle, { label: 'A', options: languages, value: '', disabled: true, onchange });
    expect(screen.getByRole('spinbutton').tabIndex).toBe(-1);
    await fireEvent.keyDown(screen.getByRole('spinbutton'), { key: 'ArrowRight' });
    await fireEvent.click(screen.getByRole('button', { name: '›' }));
    unmount();
    render(Cycle, { label: 'B', options: [], value: 'x', onchange });
    await userEvent.click(screen.getByRole('button', { name: '›' }));
    expect(onchange).not.toHaveBeenCalled();
  });
});

describe('Toggle', () => {
  it('is a switch that reports the negated state on click, Enter and Space', async () => {
    const onchange = vi.fn();
    render(Toggle, { label: 'Fullscreen', checked: true, onchange });
    const toggle = screen.getByRole('switch', { name: 'Fullscreen' });
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    expect(toggle).toHaveClass('on');
    expect(toggle.querySelector('.knob')).not.toBeNull();
    await userEvent.click(toggle);
    toggle.focus();
    await userEvent.keyboard('{Enter}[Space]');
    expect(onchange.mock.calls).toEqual([[false], [false], [false]]);
  });

  it('leaves the arrow keys alone and ignores everything while disabled', async () => {
    const onchange = vi.fn();
    const { unmount } = render(Toggle, { label: 'A', checked: false, onchange });
    const right = new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true });
    screen.getByRole('switch').dispatchEvent(right);
    expect(right.defaultPrevented).toBe(false);
    unmount();
    render(Toggle, { label: 'B', checked: false, disabled: true, onchange });
    await userEvent.click(screen.getByRole('switch'));
    expect(onchange).not.toHaveBeenCalled();
  });
});

describe('Slider', () => {
  it('follows input with the readout and the fill, and reports only the commit', async () => {
    const onchange = vi.fn();
    const { container, rerender } = render(Slider, {
      label: 'Sharpness', value: 80, min: 0, max: 100, step: 5, format: '%.0f', unit: '%', onchange,
    });
    const range = screen.getByRole('slider', { name: 'Sharpness' }) as HTMLInputElement;
    const box = container.querySelector('.slider') as HTMLElement;
    expect(range).toHaveAttribute('min', '0');
    expect(range).toHaveAttribute('step', '5');
    expect(screen.getByText('80 %')).toBeInTheDocument();
    expect(box.style.getPropertyValue('--pct')).toBe('80%');

    range.value = '35';
    await fireEvent.input(range);
    expect(screen.getByText('35 %')).toBeInTheDocument();
    expect(box.style.getPropertyValue('--pct')).toBe('35%');
    expect(onchange).not.toHaveBeenCalled();
    await fireEvent.change(range);
    expect(onchange.mock.calls).toEqual([[35]]);

    await rerender({ value: 60 });
    expect(screen.getByText('60 %')).toBeInTheDocument();
  });

  it('formats decimals from the format and is disabled as a whole', () => {
    const { container } = render(Slider, {
      label: 'Gamma', value: 1, min: 0.8, max: 1.2, step: 0.01, format: '%.2f', disabled: true, onchange: vi.fn(),
    });
    expect(screen.getByText('1.00')).toBeInTheDocument();
    expect(screen.getByRole('slider')).toBeDisabled();
    expect(container.querySelector('.slider')).toHaveClass('disabled');
  });
});
